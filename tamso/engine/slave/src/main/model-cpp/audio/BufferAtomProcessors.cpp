/*
 * Delays audio through a ring buffer shared by a writer and its readers. The writer appends each
 * input block to a SharedAudioBuffer and publishes the new head: write position, samples written
 * and a stamp of the chunk. The reader turns its time input into a delay in frames with 32
 * fractional bits, takes the head as it stood before this chunk's write, and copies or
 * interpolates from there. The stamp gives the same output whichever of the two runs first in a
 * chunk, and a minimum delay keeps reads behind the write position. Positions wrap by masking, so
 * the ring size must be a power of two.
 */
#include "tmo/audio/BufferAtomProcessors.h"

#include <algorithm>
#include <cstring>

#include "dsp/FirInterpolator.h"
#include "engine/core/Arguments.h"
#include "engine/core/Context.h"
#include "engine/core/DynamicPortsProcessor.h"
#include "engine/core/PortLayout.h"
#include "engine/port/PortType.h"
#include "engine/vector/AudioBuffer.h"
#include "tmo/audio/AudioAtomSupport.h"
#include "tmo/audio/BufferReaderAtom.h"
#include "tmo/audio/BufferWriterAtom.h"
#include "tmo/common_atoms/InterpolationMode.h"
#include "tmo/component/AtomPortAccess.h"

namespace tmo::common_atoms {

using namespace audio_atoms;

namespace {

// Only the first port type counts. An empty list or a 64-bit audio type gives 0, which the
// writer's chooseProcessFunc refuses.
std::uint32_t typeChannels(const engine::PortTypeList& types) noexcept
{
    return !types.empty() && !engine::port_type::isAudio64(types[0]) ? engine::port_type::audioChannels(types[0]) : 0u;
}

std::int32_t voiceOf(const engine::ProcessorCreationArgument* argument) noexcept
{
    return argument != nullptr && argument->voiceIndex >= 0 ? argument->voiceIndex : 0;
}

std::uint32_t capacityOf(const engine::PortLayout* layout) noexcept
{
    return engine::defaultOutportCapacity(layout != nullptr ? layout->oversampling : nullptr);
}

// After the samples at positions [from, from + count) (masked) changed:
// the mirrored samples after the ring follow those of its first eight.
void mirrorChanged(SharedAudioBuffer& b, std::uint32_t from, std::uint32_t count) noexcept
{
    float* ring = b.samples.get();
    const std::uint32_t mask = b.size - 1;
    // The subtraction wraps under the mask, so the test also holds for a range that crosses the
    // end: with size 1024, from 1020 and count 8, samples 0 to 3 give 4 to 7 and are mirrored,
    // while sample 4 gives 8 and is not.
    for (std::uint32_t k = 0; k < SharedAudioBuffer::MIRRORED && k < b.size; ++k) {
        if (((k - from) & mask) < count || count >= b.size) {
            ring[b.size + k] = ring[k];
        }
    }
}

} // namespace

// ---- BufferWriterAtomProcessor ----

BufferWriterAtomProcessor::BufferWriterAtomProcessor(const engine::PortLayout* layout,
                                                     const engine::ProcessorCreationArgument* argument)
    : inputChannels(layout != nullptr ? typeChannels(layout->inportTypes) : 0u)
    , blockSize(engineBlockSize())
{
    setPorts({&input}, {});
    auto* atom = layout != nullptr ? dynamic_cast<BufferWriterAtom*>(layout->atom) : nullptr;
    if (atom != nullptr) {
        // Without a BufferWriterAtom in the layout the buffer stays unset, and chooseProcessFunc
        // then offers no routine.
        buffer = atom->bufferFor(voiceOf(argument));
        oversample = atom->getOversample();
    }
}

engine::ProcessableAndProcessFunc BufferWriterAtomProcessor::chooseProcessFunc(engine::ProcessableOptions*)
{
    // An oversampled input carries four successive sub-frames side by side in its channels, so a
    // two-channel buffer needs an eight-channel input. process relies on this check and tests
    // neither the buffer nor the shape again.
    if (buffer == nullptr || inputChannels == 0 || inputChannels != buffer->channels * (oversample ? 4u : 1u)) {
        return {};
    }
    return engine::ProcessableAndProcessFunc::of(this, &BufferWriterAtomProcessor::process);
}

// Makes the old ring content inaudible without clearing the whole ring: the written count drops to
// 0, and just the block before the write position is zeroed. The write position itself stays where
// it was.
void BufferWriterAtomProcessor::activate()
{
    FixedPortsProcessor::activate();
    if (buffer == nullptr) {
        return;
    }
    SharedAudioBuffer& b = *buffer;
    // A reader may start up to one block ahead of the first sample written since activation, as
    // its plain copy goes silent only when its whole range lies before that sample. Those
    // positions have to hold zeros. The minimum keeps the range inside a small ring.
    const std::uint32_t cleared = std::min(b.channels * blockSize * (oversample ? 4u : 1u), b.size);
    const SharedAudioBuffer::Head head = b.load();
    const std::uint32_t mask = b.size - 1;
    const std::uint32_t from = (head.writePosition - cleared) & mask;
    float* ring = b.samples.get();
    for (std::uint32_t k = 0; k < cleared; ++k) {
        ring[(from + k) & mask] = 0.0f;
    }
    mirrorChanged(b, from, cleared);
    // The old stamp is kept because activation writes no block, so a reader must not step back on
    // its account.
    b.publish(head.writePosition, 0, head.stamp);
}

void BufferWriterAtomProcessor::process(const engine::Context* context)
{
    SharedAudioBuffer& b = *buffer;
    // Counts single samples, not frames: 128 frames of a stereo input advance the ring by 256.
    const std::uint32_t count = context->chunkLength * inputChannels;
    // The input's samples in order; a constant input its frame repeated over
    // eight samples, a missing or differently shaped one silence.
    const engine::AudioBuffer* in = input.isConnected() ? input.getBuffer() : nullptr;
    static constexpr float SILENCE[8] = {};
    const float* source = SILENCE;
    std::uint32_t step = 0;
    if (in != nullptr && in->sampleSize == 4 && in->channels == inputChannels && in->capacity >= context->chunkLength) {
        source = in->samples();
        // Layout 0 marks a buffer whose one frame stands for the whole block; step then selects
        // the repeating copy below.
        step = in->layout == 0 ? 0u : 1u;
    }
    const SharedAudioBuffer::Head head = b.load();
    const std::uint32_t position = head.writePosition;
    const std::uint32_t mask = b.size - 1;
    float* ring = b.samples.get();
    if (step == 1) {
        for (std::uint32_t k = 0; k < count; ++k) {
            ring[(position + k) & mask] = source[k];
        }
    } else {
        // The index cycles through eight samples, which holds a whole number of frames for 1, 2, 4
        // or 8 channels. SILENCE has eight entries for the same reason.
        for (std::uint32_t k = 0; k < count; ++k) {
            ring[(position + k) & mask] = source[k & 7];
        }
    }
    mirrorChanged(b, position, count);
    // The head is published after the samples and their mirror are in place. The written count
    // stops at the ring size, and the 64-bit sum keeps it from wrapping before the minimum is
    // taken.
    b.publish((position + count) & mask, std::uint32_t(std::min<std::uint64_t>(std::uint64_t(head.written) + count, b.size)),
              SharedAudioBuffer::stampOf(context->chunkCount));
}

// ---- BufferReaderAtomProcessor ----

BufferReaderAtomProcessor::BufferReaderAtomProcessor(const engine::PortLayout* layout,
                                                     const engine::ProcessorCreationArgument* argument)
    : output(capacityOf(layout), std::max(layout != nullptr ? typeChannels(layout->outportTypes) : 0u, 1u))
    , voiceIndex(voiceOf(argument))
{
    setPorts({&time}, {&output});
    auto* atom = layout != nullptr ? dynamic_cast<BufferReaderAtom*>(layout->atom) : nullptr;
    if (atom != nullptr) {
        // A missing mode counts as 2, the interpolating one in readScalar.
        interpolationMode = atom->getInterpolationMode() != nullptr ? std::uint32_t(atom->getInterpolationMode()->getNumber()) : 2u;
        oversample = atom->getOversample();
        timeIsScalar = atom->getTimeIsScalar();
    }
    const double factor = oversample ? 4.0 : 1.0;
    // Converts seconds to frames with 32 fractional bits: at 48000 Hz, 0.5 s becomes 24000 shifted
    // left by 32, or 96000 shifted when oversampled, as the delay then counts sub-frames.
    delayScale = float(factor * 4294967296.0 * double(processingRate(layout)));
    // One block plus the 16 samples of the kernel. With a capacity of 128 the minimum is 144
    // frames, so for the last output frame, 127, the newest sample readScalar needs lies at 127 -
    // 8 - 144 + 15 = -10, still before the block being written.
    minimumDelay = std::int64_t(factor * capacityOf(layout) + 16) << 32;
    if (atom != nullptr && atom->getBuffer() != nullptr) {
        buffer = atom->getBuffer()->bufferFor(voiceIndex);
    }
}

std::int64_t BufferReaderAtomProcessor::delayOf(float seconds, float scale, std::int64_t minimum) noexcept
{
    const float d = seconds * scale;
    // Written as a negation so that a NaN time also takes the minimum, along with zero and
    // negative ones.
    if (!(d > 0.0f)) {
        return minimum;
    }
    // The bound is 2 to the power 63. Converting a float at or above it to a 64-bit integer is
    // undefined, so such delays are pinned to the largest value.
    const std::int64_t whole = d < 9.2233720368547758e18f ? std::int64_t(d) : INT64_MAX;
    return std::max(whole, minimum);
}

void BufferReaderAtomProcessor::processMessage(engine::uint id, const engine::Arguments* arguments)
{
    if (arguments == nullptr || arguments->count == 0) {
        return;
    }
    switch (id) {
    case OVERSAMPLE_MESSAGE:
        oversample = arguments->getBool(0);
        break;
    case INTERPOLATION_MODE_MESSAGE:
        // A negative number turns into a large unsigned one, which the mode check in
        // chooseProcessFunc rejects.
        interpolationMode = std::uint32_t(arguments->getInt(0));
        break;
    case BUFFER_MESSAGE: {
        const auto* table = arguments->getTag(0) == engine::Arguments::object
                                ? dynamic_cast<const SharedAudioBufferTable*>(arguments->getObject(0))
                                : nullptr;
        const std::size_t voice = std::size_t(voiceIndex);
        // Anything other than a table with an entry for this voice detaches the reader, and
        // chooseProcessFunc then returns no routine.
        buffer = table != nullptr && voice < table->buffers.size() ? table->buffers[voice].get() : nullptr;
        break;
    }
    default:
        return;
    }
    // The routine depends on all three settings, so it is chosen anew after each accepted message.
    // Unknown messages return before this point.
    updateProcessFunc();
}

engine::ProcessableAndProcessFunc BufferReaderAtomProcessor::chooseProcessFunc(engine::ProcessableOptions*)
{
    const engine::AudioBuffer* out = output.getBuffer();
    // The output must have the buffer's channels, times four when oversampled; the routines index
    // it on that assumption.
    if (buffer == nullptr || out == nullptr || out->channels != buffer->channels * (oversample ? 4u : 1u)) {
        return {};
    }
    // Tested before the interpolation mode, since this routine interpolates whatever the mode
    // says.
    if (buffer->channels == 2 && !timeIsScalar) {
        return engine::ProcessableAndProcessFunc::of(this, &BufferReaderAtomProcessor::processStereoPerChannel);
    }
    if (interpolationMode > 2) {
        return {};
    }
    return buffer->channels == 2 ? engine::ProcessableAndProcessFunc::of(this, &BufferReaderAtomProcessor::processStereo)
                                 : engine::ProcessableAndProcessFunc::of(this, &BufferReaderAtomProcessor::processMono);
}

namespace {

// What a reader routine takes of its buffer once per block: the head as it
// stood before the writer's block of this chunk, whether or not the writer
// has run yet (`count` samples a block).
struct Ring {
    Ring(const SharedAudioBuffer& b, const engine::Context* context, std::uint32_t count) noexcept
        : samples(b.samples.get())
        , size(b.size)
        , mask(b.size - 1)
    {
        const SharedAudioBuffer::Head head = b.load();
        position = head.writePosition;
        written = head.written;
        // An equal stamp means the writer has already added this chunk's block, so its samples are
        // taken off again: position 256 becomes 128 for a count of 128. Otherwise the head already
        // is the one wanted.
        if (head.stamp == SharedAudioBuffer::stampOf(context->chunkCount)) {
            position = (position - count) & mask;
            // A count below the ring size is exact and can be reduced. One that has reached the
            // size no longer tells the true total and is left as it is.
            written = written < size ? (written > count ? written - count : 0u) : size;
        }
    }
    // `count` samples from `from` (masked) into `out`, in two pieces when they wrap.
    void copy(std::uint32_t from, std::uint32_t count, float* out) const noexcept
    {
        while (count > 0) {
            from &= mask;
            // With size 1024, a copy of 128 samples from 1000 takes 24 up to the end and then 104
            // from the start.
            const std::uint32_t piece = std::min(count, size - from);
            std::memcpy(out, samples + from, piece * sizeof(float));
            out += piece;
            from += piece;
            count -= piece;
        }
    }
    // The 16 samples from `start` weighted by the kernel of `phase`.
    float interpolateMono(std::uint32_t phase, std::uint32_t start) const noexcept
    {
        // The top 8 bits of the phase pick the kernel row and the next 16 the place between rows;
        // the lowest 8 are dropped. Phase 0x80400000 gives row 128 and t = 16384. The row's second
        // sixteen values are the change of the first sixteen per unit of t.
        const float* row = dsp::FirInterpolator::shared().row(int(phase >> 24));
        const float t = float((phase >> 8) & 0xFFFFu);
        float sum = 0.0f;
        for (std::uint32_t i = 0; i < 16; ++i) {
            // Each index is masked on its own, so the window may run over the end of the ring
            // without needing the mirrored samples.
            sum += samples[(start + i) & mask] * (row[i] + t * row[16 + i]);
        }
        return sum;
    }
    dsp::StereoFrame interpolateStereo(std::uint32_t phase, std::uint32_t start) const noexcept
    {
        return dsp::FirInterpolator::shared().interpolateStereo(phase, samples, start & mask, size);
    }

    const float* samples;
    std::uint32_t size;
    std::uint32_t mask;
    std::uint32_t position = 0;
    std::uint32_t written = 0;
};

std::uint32_t wholeOf(std::int64_t d) noexcept
{
    // The limit keeps the whole part within 32 bits for the largest delays delayOf can return.
    return std::uint32_t(std::min<std::int64_t>(d >> 32, INT32_MAX));
}

std::uint32_t phaseOf(std::int64_t d) noexcept
{
    // The delay counts backwards while the kernel's phase counts forwards, so the fraction is
    // complemented: a quarter, 0x40000000, becomes 0xBFFFFFFF, just under three quarters.
    return ~std::uint32_t(std::uint64_t(d));
}

// The time of output frame k, channel `channel` when the input has it, else channel 0.
float timeAt(const engine::AudioBuffer* time, std::uint32_t frame, std::uint32_t channel) noexcept
{
    if (time == nullptr) {
        return 0.0f;
    }
    // The layout is the distance between frames and is 0 for a constant signal, so every frame
    // index then reads the first frame.
    const std::uint32_t c = channel < time->channels ? channel : 0u;
    return time->samples()[std::size_t(time->layout) * frame + c];
}

} // namespace

// Left and right have their own delay here, so each output sample interpolates a stereo frame at
// its channel's delay and keeps one side of it.
void BufferReaderAtomProcessor::processStereoPerChannel(const engine::Context* context)
{
    engine::AudioBuffer* out = output.getBuffer();
    const std::uint32_t frames = std::min(context->chunkLength, out->capacity) * (oversample ? 4u : 1u);
    const Ring ring(*buffer, context, frames * buffer->channels);
    const engine::AudioBuffer* times = core::atom_ports::audioOf(&time);
    float* y = out->samples();
    for (std::uint32_t k = 0; k < frames; ++k) {
        // Four output sub-frames share one frame of the time input, which is not oversampled with
        // them.
        const std::uint32_t j = oversample ? k / 4 : k;
        for (std::uint32_t c = 0; c < 2; ++c) {
            const std::int64_t d = delayOf(timeAt(times, j, c), delayScale, minimumDelay);
            const std::uint32_t whole = wholeOf(d);
            float value = 0.0f;
            // Until the ring has received more than the delay reaches back, the sample stays at
            // zero.
            if (std::uint64_t(ring.written) > 2 * std::uint64_t(whole)) {
                const dsp::StereoFrame f = ring.interpolateStereo(phaseOf(d), ring.position + 2 * k - 2 * whole);
                value = c == 0 ? f.left : f.right;
            }
            y[2 * k + c] = value;
        }
    }
    out->layout = out->channels;
}

void BufferReaderAtomProcessor::processStereo(const engine::Context* context)
{
    readScalar<2>(context);
}

void BufferReaderAtomProcessor::processMono(const engine::Context* context)
{
    readScalar<1>(context);
}

// One time for all M channels. The interpolated window starts 8 frames
// further back than the delay's whole part, so that the kernel's centre (7
// frames and the fraction in) lies exactly the delay asked for behind.
template <std::uint32_t M>
void BufferReaderAtomProcessor::readScalar(const engine::Context* context)
{
    engine::AudioBuffer* out = output.getBuffer();
    const std::uint32_t frames = std::min(context->chunkLength, out->capacity) * (oversample ? 4u : 1u);
    const Ring ring(*buffer, context, frames * M);
    const engine::AudioBuffer* times = core::atom_ports::audioOf(&time);
    float* y = out->samples();
    const bool constant = times == nullptr || times->layout == 0;
    const std::uint64_t written = ring.written;
    if (interpolationMode != 2) {
        // "nearest" and "linear" alike: whole frames, one copy.
        const std::uint32_t whole = wholeOf(delayOf(timeAt(times, 0, 0), delayScale, minimumDelay));
        // The copy covers the frames from whole back to whole - frames back. It is skipped only
        // when all of them precede the first written sample; if just some do, they read the zeros
        // left by activate.
        if (std::int64_t(M) * (std::int64_t(whole) - std::int64_t(frames)) > std::int64_t(written)) {
            silence(out);
            return;
        }
        // The subtraction may wrap below zero. The mask in copy corrects that, because the ring
        // size divides the range of 32-bit numbers.
        ring.copy(ring.position - M * whole, M * frames, y);
        out->layout = out->channels;
        return;
    }
    std::int64_t d = delayOf(timeAt(times, 0, 0), delayScale, minimumDelay);
    // With a constant time the answer is the same for the whole block, so it is given once, before
    // the loop.
    if (constant && written < M * std::uint64_t(wholeOf(d))) {
        silence(out);
        return;
    }
    for (std::uint32_t k = 0; k < frames; ++k) {
        if (!constant) {
            d = delayOf(timeAt(times, oversample ? k / 4 : k, 0), delayScale, minimumDelay);
        }
        const std::uint32_t whole = wholeOf(d);
        const bool heard = written >= M * std::uint64_t(whole);
        // For a delay of 200.25 frames the window starts 208 back, and the centre, 7.75 in, falls
        // 200.25 back. The unsigned result may wrap and is masked where the ring is read.
        const std::uint32_t start = ring.position + M * (k - 8 - whole);
        if constexpr (M == 2) {
            const dsp::StereoFrame f = heard ? ring.interpolateStereo(phaseOf(d), start) : dsp::StereoFrame{0.0f, 0.0f};
            y[2 * k] = f.left;
            y[2 * k + 1] = f.right;
        } else {
            y[k] = heard ? ring.interpolateMono(phaseOf(d), start) : 0.0f;
        }
    }
    // Clears a constant marking left by an earlier silent block, now that each frame has its own
    // samples.
    out->layout = out->channels;
}

} // namespace tmo::common_atoms
