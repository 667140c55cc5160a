/*
 * Implements three audio processors: a stereo delay with feedback, a multiplexer that copies the
 * input picked by a selector, and a noise generator. Each one prepares its ports in the
 * constructor, and its chooseProcessFunc returns an empty result when the ports cannot serve the
 * process method, which then uses them without further checks. Output buffers carry a layout
 * value: 0 marks a single constant frame, while the channel count marks a full frame per position,
 * so each path that writes separate frames sets it at the end.
 */
#include "tmo/audio/AudioUtilityAtomProcessors.h"

#include <sys/random.h>

#include <cmath>
#include <cstring>

#include "dsp/FirInterpolator.h"
#include "engine/core/Context.h"
#include "engine/core/PortLayout.h"
#include "engine/event/EventBuffer.h"
#include "engine/event/Events.h"
#include "engine/port/Inport.h"
#include "engine/port/PortType.h"
#include "engine/vector/AudioBuffer.h"
#include "tmo/audio/AudioAtomSupport.h"
#include "tmo/common_atoms/AudioDelayAtom.h"
#include "tmo/component/AtomPortAccess.h"

namespace tmo::common_atoms {

using namespace core::atom_ports;
using namespace audio_atoms;

namespace {

// Gives 0 for a missing layout, an index out of range or a 64-bit audio port, so such a port does
// not pass the delay's stereo test.
std::uint32_t inportChannels(const engine::PortLayout* layout, std::size_t index) noexcept
{
    return layout != nullptr && index < layout->inportTypes.size() && !engine::port_type::isAudio64(layout->inportTypes[index])
               ? engine::port_type::audioChannels(layout->inportTypes[index])
               : 0u;
}

std::uint32_t outportChannels(const engine::PortLayout* layout, std::size_t index) noexcept
{
    return layout != nullptr && index < layout->outportTypes.size() && !engine::port_type::isAudio64(layout->outportTypes[index])
               ? engine::port_type::audioChannels(layout->outportTypes[index])
               : 0u;
}

std::uint32_t nextPowerOfTwo(std::uint64_t n) noexcept
{
    // Zero and one both give 1, and 5 gives 8. The result fits 32 bits as long as n is at most
    // 2^31; ringSize stays below that.
    std::uint64_t size = 1;
    while (size < n) {
        size <<= 1;
    }
    return std::uint32_t(size);
}

// One 32-bit word from the system's random source; a clock-derived word when
// the source fails (it never blocks once the system has booted).
std::uint32_t randomSeed() noexcept
{
    std::uint32_t seed = 0;
    if (getrandom(&seed, sizeof seed, 0) == ssize_t(sizeof seed)) {
        return seed;
    }
    return std::uint32_t(std::random_device{}());
}

} // namespace

// ---- AudioDelayProcessor ----

AudioDelayProcessor::AudioDelayProcessor(const engine::PortLayout* layout, const engine::ProcessorCreationArgument* argument)
    : DynamicPortsAtomProcessor(layout)
{
    configurePorts(layout, argument);
    channelCount = inportChannels(layout, 0);
    stereo = channelCount == 2 && outportChannels(layout, 0) == 2 && outportAt<engine::AudioOutport>(*this, 0) != nullptr &&
             inportAt<engine::AudioInport>(*this, 0) != nullptr;
    const auto* atom = dynamic_cast<const AudioDelayAtom*>(getAtom());
    // Without a delay atom the ring is sized for one second.
    const double seconds = atom != nullptr ? atom->getMaxDelayTime() : 1.0;
    size = ringSize(seconds, double(float(processingRate(layout))), channelCount);
    // The four extra floats repeat the start of the ring, so that an interpolation running over
    // the end finds the wrapped samples there.
    delayLine.allocate(std::size_t(size) + 4);
    std::memset(delayLine.get(), 0, (std::size_t(size) + 4) * sizeof(float));
}

std::uint32_t AudioDelayProcessor::ringSize(double seconds, double rate, std::uint32_t channels) noexcept
{
    // Products in double precision, the floor on the 64-bit result; a
    // maximum that is NaN, negative or beyond any ring counts as none, or as
    // the largest ring (2^30 samples) a 32-bit position can step through.
    const double samples = seconds * rate * double(channels);
    std::uint64_t whole = 0;
    if (samples >= 1.0) {
        whole = samples < double(1u << 30) ? std::uint64_t(samples) : std::uint64_t(1u << 30);
    }
    // One second of stereo at 48000 Hz is 96000 samples, so 288000 plus MARGIN before rounding up.
    // The limit of 2^30 is itself a power of two, so the rounding cannot exceed it, and the power
    // of two is what lets process wrap with a mask.
    const std::uint64_t length = std::min<std::uint64_t>(3 * whole + MARGIN, std::uint64_t(1) << 30);
    return nextPowerOfTwo(length);
}

std::uint32_t AudioDelayProcessor::fixedPointDelay(float seconds, float scale) noexcept
{
    const float d = seconds * scale;
    // Written as a negation so that NaN gives no delay, just like zero and negative times.
    if (!(d > 0.0f)) {
        return 0;
    }
    // Converting a float beyond the 32-bit range is undefined in C++, so larger values stop at the
    // maximum.
    return d < 4294967296.0f ? std::uint32_t(d) : UINT32_MAX;
}

engine::ProcessableAndProcessFunc AudioDelayProcessor::chooseProcessFunc(engine::ProcessableOptions*)
{
    return stereo ? engine::ProcessableAndProcessFunc::of(this, &AudioDelayProcessor::process)
                  : engine::ProcessableAndProcessFunc{};
}

void AudioDelayProcessor::deactivate()
{
    DynamicPortsAtomProcessor::deactivate();
    // Clears old echoes so they do not sound after a restart. The write position can stay, because
    // a zeroed ring is silent from wherever it is read.
    std::memset(delayLine.get(), 0, (std::size_t(size) + 4) * sizeof(float));
}

void AudioDelayProcessor::process(const engine::Context* context)
{
    engine::AudioBuffer* out = outportAt<engine::AudioOutport>(*this, 0)->getBuffer();
    if (out == nullptr) {
        return;
    }
    const std::uint32_t frames = std::min(context->chunkLength, out->capacity);
    const Frames input(audioOf(inportAt<engine::AudioInport>(*this, 0)), 2);
    const Signal time(audioOf(inportAt<engine::AudioInport>(*this, 1)));
    const Signal mix(audioOf(inportAt<engine::AudioInport>(*this, 2)));
    const Signal feedback(audioOf(inportAt<engine::AudioInport>(*this, 3)));
    // Delays are fixed-point frame counts with 10 fractional bits, hence the factor 1024.
    const float scale = float(context->sampleRate * 1024.0);
    const dsp::FirInterpolator& fir = dsp::FirInterpolator::shared();
    const std::uint32_t mask = size - 1;
    float* line = delayLine.get();
    float* y = out->samples();
    std::uint32_t position = writePosition;
    for (std::uint32_t i = 0; i < frames; ++i) {
        const std::uint32_t d = fixedPointDelay(time[i], scale);
        // At 48000 Hz a time of 1 ms gives d = 49152 and 48 whole frames. Fewer than 16 whole
        // frames are raised to 16, while the phase still comes from the fraction of d.
        const std::uint32_t whole = std::max<std::uint32_t>(d >> 10, 16);
        // The shift moves the 10 fraction bits to the top of the word and drops the whole part;
        // the inversion turns the fraction round, as the interpolator steps forward through the
        // line while a delay counts backward.
        const std::uint32_t phase = ~(d << 22);
        // Positions count floats, two per frame, so the delay is doubled. The unsigned subtraction
        // may wrap below zero, and the mask brings it back into the ring.
        const dsp::StereoFrame wet = fir.interpolateStereo(phase, line, (position - 2 * whole) & mask, size);
        const float* x = input[i];
        const float f = feedback[i];
        const float m = mix[i];
        const std::uint32_t at = position & mask;
        // The delayed signal was read before this write, so the feedback adds the earlier echo to
        // the new input.
        line[at] = x[0] + f * wet.left;
        line[at + 1] = x[1] + f * wet.right;
        // The mix is a linear crossfade: 0.25 gives three quarters dry and one quarter delayed.
        y[2 * i] = (1.0f - m) * x[0] + m * wet.left;
        y[2 * i + 1] = (1.0f - m) * x[1] + m * wet.right;
        // Refreshes the copy behind the ring's end within the loop, so that a read in the next
        // frame already sees a start that was just overwritten.
        std::memcpy(line + size, line, 4 * sizeof(float));
        position = (position + 2) & mask;
    }
    writePosition = position;
    out->layout = out->channels;
}

// ---- MultiplexerAtomProcessor ----

MultiplexerAtomProcessor::MultiplexerAtomProcessor(const engine::PortLayout* layout,
                                                   const engine::ProcessorCreationArgument* argument)
{
    configurePorts(layout, argument);
}

engine::ProcessableAndProcessFunc MultiplexerAtomProcessor::chooseProcessFunc(engine::ProcessableOptions*)
{
    const auto* out = outportAt<engine::AudioOutport>(*this, 0);
    // process takes the first outport and inport unchecked, so both must exist before it is handed
    // out.
    return out != nullptr && out->getBuffer() != nullptr && !inports.empty()
               ? engine::ProcessableAndProcessFunc::of(this, &MultiplexerAtomProcessor::process)
               : engine::ProcessableAndProcessFunc{};
}

void MultiplexerAtomProcessor::process(const engine::Context* context)
{
    engine::AudioBuffer* out = static_cast<engine::AudioOutport*>(outports[0])->getBuffer();
    const engine::EventBufferBase* events = nullptr;
    // The selector may be a discrete parameter or a plain event stream. Another port type leaves
    // events null, and the output is silent.
    if (const auto* parameter = dynamic_cast<const engine::DiscreteParameterInport*>(inports[0])) {
        events = eventsOf(parameter);
    } else if (const auto* stream = dynamic_cast<const engine::EventInport*>(inports[0])) {
        events = eventsOf(stream);
    }
    if (!hasEvents(events) || events->elementSize < 8) {
        silence(out);
        return;
    }
    // Inport 0 is the selector, so value v stands for inport v + 1: with four inports the values 0
    // to 2 are valid.
    const std::int32_t inputs = std::int32_t(inports.size()) - 1;
    const std::size_t frameBytes = std::size_t(out->channels) * out->sampleSize;
    // The input of selector value v when it can be copied: a connected audio
    // inport of the output's shape.
    auto source = [&](std::int32_t v) -> const engine::AudioBuffer* {
        if (v < 0 || v >= inputs) {
            return nullptr;
        }
        const auto* port = dynamic_cast<const engine::AudioInport*>(inports[std::size_t(v) + 1]);
        if (port == nullptr || !port->isConnected()) {
            return nullptr;
        }
        const engine::AudioBuffer* b = port->getBuffer();
        return b != nullptr && b->channels == out->channels && b->sampleSize == out->sampleSize ? b : nullptr;
    };
    const std::uint32_t frames = std::min(context->chunkLength, out->capacity);
    // A single event carried over from before means one input holds for the whole chunk, so it can
    // be copied in one go.
    if (events->count == 1 && events->timeAt(0) == engine::kCarriedOver) {
        const engine::AudioBuffer* in = source(events->event<engine::IntEvent>(0).value);
        if (in == nullptr) {
            silence(out);
        } else if (in->layout == 0) {
            // A constant input has just one frame to read, which is copied and then spread over
            // the output.
            std::memcpy(out->samples(), in->samples(), frameBytes);
            spreadConstantFrame(out, frameBytes);
        } else {
            std::memcpy(out->samples(), in->samples(), frameBytes * frames);
            out->layout = out->channels;
        }
        return;
    }
    // The selector changes inside the chunk: each frame copies the whole
    // frame of the input in force at that frame.
    unsigned char* y = reinterpret_cast<unsigned char*>(out->samples());
    for (std::uint32_t i = 0; i < frames; ++i) {
        // Event times count 1/256 of a frame, so frame 3 is looked up at time 768.
        const std::int32_t index = engine::findEventIndexAt(events, std::int32_t(i * 256));
        const engine::AudioBuffer* in = source(events->event<engine::IntEvent>(std::uint32_t(index)).value);
        if (in == nullptr) {
            std::memset(y + frameBytes * i, 0, frameBytes);
        } else {
            const auto* x = reinterpret_cast<const unsigned char*>(in->samples());
            // A constant input has layout 0, which makes the offset 0 for each i, so its one frame
            // is repeated without a special case.
            std::memcpy(y + frameBytes * i, x + std::size_t(in->layout) * in->sampleSize * i, frameBytes);
        }
    }
    out->layout = out->channels;
}

// ---- NoiseProcessor ----

NoiseProcessor::NoiseProcessor(const engine::PortLayout* layout, const engine::ProcessorCreationArgument*)
    : output(engine::defaultOutportCapacity(layout != nullptr ? layout->oversampling : nullptr),
             std::max<std::uint32_t>(outportChannels(layout, 0), 1))
    , generator(randomSeed())
{
    setPorts({}, {&output});
}

engine::ProcessableAndProcessFunc NoiseProcessor::chooseProcessFunc(engine::ProcessableOptions*)
{
    return output.getBuffer() != nullptr ? engine::ProcessableAndProcessFunc::of(this, &NoiseProcessor::process)
                                         : engine::ProcessableAndProcessFunc{};
}

float NoiseProcessor::sampleOf(std::uint32_t u) noexcept
{
    // The uniform real distribution over [a, b) of a 32-bit generator, its
    // multiply-add fused in single precision.
    constexpr float SPAN = (UPPER - LOWER) * 2.3283064365386963e-10f;
    return std::fmaf(float(u), SPAN, LOWER);
}

void NoiseProcessor::process(const engine::Context* context)
{
    engine::AudioBuffer* out = output.getBuffer();
    const std::uint32_t frames = std::min(context->chunkLength, out->capacity);
    float* y = out->samples();
    const std::size_t samples = std::size_t(frames) * out->channels;
    // Each channel of a frame draws its own word, so the channels carry different noise.
    for (std::size_t k = 0; k < samples; ++k) {
        y[k] = sampleOf(std::uint32_t(generator()));
    }
    out->layout = out->channels;
}

} // namespace tmo::common_atoms
