/*
 * Runs audio filter nodes block by block: biquad coefficients, two kinds of all-pass, moving
 * average, moving maximum and the pole count behind the cut filters. The all-pass and
 * moving-window constructors read their settings from the layout's atom and size their memory for
 * the oversampled rate, so those sizes stay fixed while blocks run. chooseProcessFunc then hands
 * the engine a routine to call per block. The all-pass routines reduce their signals to one
 * channel, run a kernel and copy the result to each output channel, while the moving windows step
 * through the input directly. Filter state lives in members between calls, so blocks have to
 * arrive in order.
 */
#include "tmo/filter/FilterAtomProcessors.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>

#include "base/core/Assertions.h"
#include "engine/core/Arguments.h"
#include "engine/core/Context.h"
#include "engine/core/Engine.h"
#include "engine/core/Oversampling.h"
#include "engine/core/PortLayout.h"
#include "engine/port/PortType.h"
#include "tmo/common_atoms/AllpassFilterAtomBase.h"
#include "tmo/common_atoms/LowOrHighCutAtomBase.h"
#include "tmo/common_atoms/MovingAverageFilterAtomBase.h"
#include "tmo/common_atoms/MovingMaximumFilterAtomBase.h"
#include "tmo/common_atoms/NestedAllpassFilterAtomBase.h"

namespace tmo::common_atoms {

using engine::AudioBuffer;
using engine::uint;

namespace {

// The rate the processor runs at: the running engine's rate (48 kHz without
// one) at the layout's oversampling.
std::uint32_t processingRate(const engine::PortLayout* layout)
{
    engine::Engine* running = engine::Engine::instance;
    // Rounded before the integer cast below, which would otherwise truncate a rate such as
    // 44099.9999 to 44099. A zero, negative or NaN rate fails the test on the next line and takes
    // the fallback.
    const double rate = running != nullptr ? std::nearbyint(running->_context->sampleRate) : 0.0;
    const std::uint32_t base = rate > 0.0 ? std::uint32_t(rate) : 48000u;
    const engine::Oversampling* oversampling = layout != nullptr ? layout->oversampling : nullptr;
    return oversampling != nullptr ? engine::getOversampledSampleRate(base, oversampling) : base;
}

uint firstChannels(const engine::PortTypeList& types) noexcept
{
    // Zero stands for "no ports"; outputChannels and inputChannels turn it into 1, so buffers are
    // never created with zero channels.
    return types.empty() ? 0 : engine::port_type::audioChannels(types[0]);
}

uint outputChannels(const engine::PortLayout* layout) noexcept
{
    const uint c = layout != nullptr ? firstChannels(layout->outportTypes) : 0;
    return c != 0 ? c : 1;
}

uint inputChannels(const engine::PortLayout* layout) noexcept
{
    const uint c = layout != nullptr ? firstChannels(layout->inportTypes) : 0;
    return c != 0 ? c : 1;
}

template <class Base>
const Base* atomOf(const engine::PortLayout* layout) noexcept
{
    // A missing layout, a null atom and an atom of another class all end as null, so callers need
    // one test before falling back to defaults.
    return layout != nullptr ? dynamic_cast<const Base*>(layout->atom) : nullptr;
}

// Ring sizes have to be powers of two because indices wrap with `& (size - 1)`. 9700 gives 16384,
// 0 and 1 both give 1, and growth stops at 2^30 even for a larger n, which also keeps the shift
// from overflowing.
std::uint32_t powerOfTwoAtLeast(std::uint64_t n) noexcept
{
    std::uint32_t size = 1;
    while (size < n && size < (1u << 30)) {
        size <<= 1;
    }
    return size;
}

// An inport's float buffer, or the shared silence of `channels` channels.
const AudioBuffer& bufferOf(const engine::AudioInport& port, uint channels) noexcept
{
    const AudioBuffer* b = port.isConnected() ? port.getBuffer() : nullptr;
    // Samples that aren't four bytes wide can't be read as floats, so such a buffer counts as
    // silence, just like an unconnected port.
    if (b == nullptr || b->sampleSize != 4) {
        return *engine::AudioOutport::getZeroOutport(channels)->getBuffer();
    }
    return *b;
}

float firstValue(const engine::AudioInport& port) noexcept
{
    // Control inputs such as delay times are read once per block, from the first sample; later
    // changes within the block have no effect until the next one.
    return bufferOf(port, 1).samples()[0];
}

// A signal as the one-channel kernels read it: itself when mono, else its
// first channel copied into `scratch` (compressed stays compressed).
const AudioBuffer& monoOf(const AudioBuffer& signal, AudioBuffer& scratch, uint frames) noexcept
{
    if (signal.channels == 1) {
        return signal;
    }
    float* to = scratch.samples();
    const float* from = signal.samples();
    // `layout` is the distance in floats between successive frames. A compressed buffer has
    // distance 0, so one stored value serves all frames; an interleaved stereo buffer has 2, and
    // frame 3 of its first channel sits at index 6.
    if (signal.isCompressed()) {
        // Eight copies are written although only one value is distinct, so the scratch buffer
        // needs room for at least eight floats.
        std::fill(to, to + 8, from[0]);
        scratch.layout = 0;
    } else {
        for (uint i = 0; i < frames; ++i) {
            to[i] = from[std::size_t(i) * signal.layout];
        }
        scratch.layout = 1;
    }
    return scratch;
}

// The one-channel result in every channel of `out`.
void spread(const AudioBuffer& mono, AudioBuffer& out, uint frames) noexcept
{
    const uint c = out.channels;
    const float* from = mono.samples();
    float* to = out.samples();
    for (uint i = 0; i < frames; ++i) {
        // Reads one float per frame, so `mono` must hold a full run of samples here, not a single
        // compressed value.
        std::fill(to + std::size_t(i) * c, to + std::size_t(i) * c + c, from[i]);
    }
    // Marks the buffer as interleaved with a value for each frame; a leftover 0 would make readers
    // repeat the first frame.
    out.layout = c;
}

engine::AudioBufferPtr scratchFor(const engine::AudioOutport& output)
{
    const AudioBuffer* b = output.getBuffer();
    // Matches the output's capacity, because blockFrames limits a block to that capacity and the
    // scratch must hold as many frames.
    return engine::AudioBufferPtr(AudioBuffer::create(b != nullptr ? b->capacity : 8, 1));
}

// Delay times in frames, truncated toward zero as the kernels take them.
std::int32_t framesOf(float seconds, double rate) noexcept
{
    // Widened to double before multiplying, which exposes the float's own rounding: 0.01f is
    // slightly below 0.01, so at 48000 it gives 479.99999 and truncates to 479, while 0.25f gives
    // exactly 12000.
    const double frames = double(seconds) * rate;
    // Converting an out-of-range double to an integer is undefined in C++, so such values become
    // 0. NaN fails both comparisons and also ends as 0.
    return frames > -2147483648.0 && frames < 2147483648.0 ? std::int32_t(frames) : 0;
}

uint blockFrames(const engine::Context* context, const AudioBuffer* out) noexcept
{
    // The smaller of the two lengths keeps writes inside the output buffer. Zero tells the callers
    // to return before they dereference `out`.
    return out != nullptr ? std::min(context->chunkLength, out->capacity) : 0;
}

// `routine` while the output has a buffer (its layout type carries audio);
// else nothing runs.
template <class T>
engine::ProcessableAndProcessFunc whileOutputExists(T* processor, const engine::AudioOutport& output,
                                                    void (T::*routine)(const engine::Context*)) noexcept
{
    return output.getBuffer() != nullptr ? engine::ProcessableAndProcessFunc::of(processor, routine)
                                         : engine::ProcessableAndProcessFunc{};
}

} // namespace

// ---- biquad coefficients ----------------------------------------------------

BiquadCoefficientAtomProcessor::BiquadCoefficientAtomProcessor(const engine::PortLayout* layout,
                                                               const engine::ProcessorCreationArgument* argument)
{
    configurePorts(layout, argument);
}

engine::ProcessableAndProcessFunc BiquadCoefficientAtomProcessor::chooseProcessFunc(engine::ProcessableOptions* options)
{
    // The casts check the kind of each port, not just the count: one discrete parameter, three
    // audio inputs and an event output. With anything else the inherited routine isn't bound and
    // the processor stays idle.
    const bool usable = inports.size() >= 4 && outports.size() >= 1 &&
                        dynamic_cast<engine::DiscreteParameterInport*>(inports[0]) != nullptr &&
                        dynamic_cast<engine::AudioInport*>(inports[1]) != nullptr &&
                        dynamic_cast<engine::AudioInport*>(inports[2]) != nullptr &&
                        dynamic_cast<engine::AudioInport*>(inports[3]) != nullptr &&
                        dynamic_cast<engine::EventOutport*>(outports[0]) != nullptr;
    return usable ? engine::BiquadCoeffProcessor::chooseProcessFunc(options) : engine::ProcessableAndProcessFunc{};
}

int BiquadCoefficientAtomProcessor::mapEventTypeToInternalType(int value)
{
    // The atom's enum lists the all-pass last, the engine third.
    static constexpr int kInternal[8] = {0, 1, 2, 4, 6, 7, 8, 3};
    if (value >= 0 && value < 8) {
        return kInternal[value];
    }
    if (base::core::assertionsEnabled.load(std::memory_order_relaxed)) {
        base::core::assertionFailedFatal(base::core::String("false"), base::core::String("Not implemented"),
                                         __PRETTY_FUNCTION__,
                                         "tamso/engine/slave/src/main/model-cpp/filter/BiquadCoefficientAtom", 73);
    }
    // Reached for values outside 0 to 7 when assertions are off; the result is then the same as
    // for value 0.
    return 0;
}

// ---- all-pass -----------------------------------------------------------------

namespace {

// max_delay_time · R + 100 frames, one fused multiply-add, truncated.
std::int32_t lineFrames(double maxDelayTime, std::uint32_t rate) noexcept
{
    // With 0.2 s at 48000 this is 9600 + 100 = 9700 frames. The single rounding of the fused
    // operation matters because the result is truncated, and a product landing just under a whole
    // number would lose a frame.
    const double frames = std::fma(maxDelayTime, double(float(rate)), 100.0);
    // Sizes too large for 32 bits saturate at the largest integer; negative results and NaN give
    // 0.
    return frames > 0.0 && frames < 2147483648.0 ? std::int32_t(frames) : (frames > 0.0 ? 0x7fffffff : 0);
}

double maxDelayTimeOf(const engine::PortLayout* layout) noexcept
{
    if (auto* atom = atomOf<AllpassFilterAtomBase>(layout)) {
        return atom->getMaxDelayTime();
    }
    if (auto* atom = atomOf<NestedAllpassFilterAtomBase>(layout)) {
        return atom->getMaxDelayTime();
    }
    // Used when the layout carries neither kind of all-pass atom; both constructors then still get
    // a usable line.
    return 0.2;
}

} // namespace

AllpassFilterAtomProcessor::AllpassFilterAtomProcessor(const engine::PortLayout* layout,
                                                       const engine::ProcessorCreationArgument*)
    // The line rounds (its frames − 100) + 100 up to a power of two: the
    // frames as truncated here.
    : line(double(lineFrames(maxDelayTimeOf(layout), processingRate(layout))) - 100.0, 1.0)
    , output(engine::defaultOutportCapacity(layout != nullptr ? layout->oversampling : nullptr),
             outputChannels(layout))
    , scratchIn(scratchFor(output))
    , scratchGain(scratchFor(output))
    , scratchOut(scratchFor(output))
{
    setPorts({&input, &delayInput, &gainInput}, {&output});
}

engine::ProcessableAndProcessFunc AllpassFilterAtomProcessor::chooseProcessFunc(engine::ProcessableOptions*)
{
    return whileOutputExists(this, output, &AllpassFilterAtomProcessor::processBlock);
}

void AllpassFilterAtomProcessor::deactivate()
{
    // Clears the stored tail so that a later activation doesn't play back sound from the previous
    // run.
    std::memset(line.ring.get(), 0, std::size_t(line.allocated) * sizeof(float));
    Processor::deactivate();
}

void AllpassFilterAtomProcessor::processBlock(const engine::Context* context)
{
    AudioBuffer* out = output.getBuffer();
    const uint frames = blockFrames(context, out);
    if (frames == 0) {
        return;
    }
    const std::int32_t d = framesOf(firstValue(delayInput), context->sampleRate);
    // The kernel's delay is written only when the whole-frame value changes; control movements
    // smaller than a frame leave it alone.
    if (d != lastDelay) {
        lastDelay = d;
        line.delay = d;
    }
    const AudioBuffer& x = monoOf(bufferOf(input, 1), *scratchIn, frames);
    const AudioBuffer& g = monoOf(bufferOf(gainInput, 1), *scratchGain, frames);
    // A mono output is written by the kernel directly. A wider one gets the result through
    // scratchOut, and spread then copies it to each channel.
    AudioBuffer& y = out->channels == 1 ? *out : *scratchOut;
    line.process(g, x, y, frames);
    if (&y != out) {
        spread(y, *out, frames);
    }
}

// ---- nested all-pass ----------------------------------------------------------

NestedAllpassFilterAtomProcessor::NestedAllpassFilterAtomProcessor(const engine::PortLayout* layout,
                                                                   const engine::ProcessorCreationArgument*)
    : line(powerOfTwoAtLeast(std::uint64_t(lineFrames(maxDelayTimeOf(layout), processingRate(layout)))))
    , output(engine::defaultOutportCapacity(layout != nullptr ? layout->oversampling : nullptr),
             outputChannels(layout))
    , scratchIn(scratchFor(output))
    , scratchOuterGain(scratchFor(output))
    , scratchInnerGain(scratchFor(output))
    , scratchOut(scratchFor(output))
{
    setPorts({&input, &outerDelayInput, &innerDelayInput, &outerGainInput, &innerGainInput}, {&output});
}

engine::ProcessableAndProcessFunc NestedAllpassFilterAtomProcessor::chooseProcessFunc(engine::ProcessableOptions*)
{
    return whileOutputExists(this, output, &NestedAllpassFilterAtomProcessor::processBlock);
}

void NestedAllpassFilterAtomProcessor::processBlock(const engine::Context* context)
{
    AudioBuffer* out = output.getBuffer();
    const uint frames = blockFrames(context, out);
    if (frames == 0) {
        return;
    }
    const std::int32_t d1 = framesOf(firstValue(outerDelayInput), context->sampleRate);
    const std::int32_t d2 = framesOf(firstValue(innerDelayInput), context->sampleRate);
    // Both delays are stored together, so the kernel never runs with one new value and one stale
    // one.
    if (d1 != lastOuterDelay || d2 != lastInnerDelay) {
        lastOuterDelay = d1;
        lastInnerDelay = d2;
        line.outerDelay = d1;
        line.innerDelay = d2;
    }
    const AudioBuffer& x = monoOf(bufferOf(input, 1), *scratchIn, frames);
    AudioBuffer& y = out->channels == 1 ? *out : *scratchOut;
    // monoOf may return a reference into the scratch buffer it was given, and the kernel reads
    // input and both gains in the same call. Each signal therefore needs its own scratch; sharing
    // one would overwrite an earlier signal.
    line.process(x, y, monoOf(bufferOf(outerGainInput, 1), *scratchOuterGain, frames),
                 monoOf(bufferOf(innerGainInput, 1), *scratchInnerGain, frames), frames);
    if (&y != out) {
        spread(y, *out, frames);
    }
}

// ---- moving windows -------------------------------------------------------------

std::uint32_t movingWindowLength(std::int32_t lengthAt44k, std::uint32_t rate) noexcept
{
    // Scales in steps, not in proportion to the rate: a length of 32 stays 32 at 44100 and 48000,
    // becomes 64 at 88200 and 96000, and 128 at 192000.
    const std::uint32_t k = rate < 64000 ? 1 : rate < 128000 ? 2 : 4;
    // Lengths of zero or below become 1, so the window is never empty and the average's 1 / n
    // stays finite.
    return std::uint32_t(std::max(lengthAt44k, 1)) * k;
}

namespace {

std::uint32_t averageWindow(const engine::PortLayout* layout) noexcept
{
    auto* atom = atomOf<MovingAverageFilterAtomBase>(layout);
    return movingWindowLength(atom != nullptr ? atom->getLengthInSamplesAt44khz() : 32, processingRate(layout));
}

} // namespace

MovingAverageFilterAtomProcessor::MovingAverageFilterAtomProcessor(const engine::PortLayout* layout,
                                                                   const engine::ProcessorCreationArgument*)
    : output(engine::defaultOutportCapacity(layout != nullptr ? layout->oversampling : nullptr),
             outputChannels(layout))
    , history(inputChannels(layout) <= 2 ? inputChannels(layout) : 1, averageWindow(layout))
    , n(averageWindow(layout))
    , channels(history.channels)
    , inverseN(1.0 / double(n))
    , inverseNFloat(1.0f / float(n))
{
    auto* atom = atomOf<MovingAverageFilterAtomBase>(layout);
    doublePrecision = atom != nullptr && atom->getInternalDoublePrecision();
    history.setDelayTime(n);
    setPorts({&input}, {&output});
}

void MovingAverageFilterAtomProcessor::activate()
{
    Processor::activate();
    // Makes the next block refill the history from its own first frame. The sums in `sum` and
    // `sumFloat` need no reset here because priming assigns them.
    prime = true;
    count = 0;
    std::fill(total, total + 2, 0.0);
    std::fill(totalFloat, totalFloat + 2, 0.0f);
}

engine::ProcessableAndProcessFunc MovingAverageFilterAtomProcessor::chooseProcessFunc(engine::ProcessableOptions*)
{
    // Precision is fixed at construction. Each version has its own sums but shares the float
    // history.
    return whileOutputExists(this, output,
                             doublePrecision ? &MovingAverageFilterAtomProcessor::processBlock<double>
                                             : &MovingAverageFilterAtomProcessor::processBlock<float>);
}

template <class T>
void MovingAverageFilterAtomProcessor::processBlock(const engine::Context* context)
{
    AudioBuffer* out = output.getBuffer();
    const uint frames = blockFrames(context, out);
    if (frames == 0) {
        return;
    }
    const AudioBuffer& in = bufferOf(input, 1);
    const float* x = in.samples();
    const uint stride = in.layout;
    // A narrower input than the line is read by its first channel.
    const uint lanes = std::min(channels, in.channels);
    // Valid as a mask only while the history length is a power of two; unsigned wraparound then
    // makes `(w - n) & mask` correct even when w is less than n.
    const uint mask = history.length() - 1;
    float* line = history.samples;
    uint w = history.writeIndex;
    T* s;
    T* t;
    T inverse;
    // Decided at compile time, since the float and double states have different pointer types and
    // only the matching branch may be compiled.
    if constexpr (std::is_same_v<T, double>) {
        s = sum;
        t = total;
        inverse = inverseN;
    } else {
        s = sumFloat;
        t = totalFloat;
        inverse = inverseNFloat;
    }
    if (prime) {
        // The history and the running sum both start from n copies of the
        // first frame, so the first window's mean is right at once.
        for (uint c = 0; c < channels; ++c) {
            const float x0 = x[c < lanes ? c : 0];
            for (uint i = 0; i < n; ++i) {
                line[((w + i) & mask) * channels + c] = x0;
            }
            s[c] = T(n) * T(x0);
        }
        // Moves past the n copies, so `w - n` points at the first of them and the window starts
        // out full.
        w = (w + n) & mask;
        prime = false;
    }
    const uint oc = out->channels;
    float* y = out->samples();
    out->layout = oc;
    for (uint i = 0; i < frames; ++i) {
        const float* frame = x + std::size_t(i) * stride;
        float* to = y + std::size_t(i) * oc;
        for (uint c = 0; c < channels; ++c) {
            const float xi = frame[c < lanes ? c : 0];
            // Read before the slot is written: if the history is exactly n long, `w - n` wraps to
            // w itself and the new sample would replace the old one too early.
            const float old = line[((w - n) & mask) * channels + c];
            line[w * channels + c] = xi;
            // Adds what enters and removes what leaves, so the cost doesn't depend on n. With n =
            // 4, primed with 1, the sum is 4; when a 5 arrives it becomes 4 + (5 - 1) = 8 and the
            // mean is 2.
            s[c] = (T(xi) - T(old)) + s[c];
            // A second sum that only ever adds. After n frames it covers exactly the current
            // window, without the rounding error that repeated subtraction leaves in `s`.
            t[c] = t[c] + T(xi);
            // History and sums advance even for a channel the output doesn't have; only the write
            // is skipped.
            if (c < oc) {
                to[c] = float(s[c] * inverse);
            }
        }
        w = (w + 1) & mask;
        // Every n frames the freshly built total replaces the running sum, so rounding error can't
        // pile up for longer than about a window. The swap comes after the output write and
        // affects the next frame onward.
        if (++count == std::int32_t(n)) {
            count = 0;
            for (uint c = 0; c < channels; ++c) {
                s[c] = t[c];
                t[c] = T(0);
            }
        }
        // Output channels beyond those tracked repeat the first channel's mean.
        for (uint c = channels; c < oc; ++c) {
            to[c] = to[0];
        }
    }
    // Saved so that the next block continues at the right slot; `count` and the sums are updated
    // in place.
    history.writeIndex = w;
}

template void MovingAverageFilterAtomProcessor::processBlock<float>(const engine::Context*);
template void MovingAverageFilterAtomProcessor::processBlock<double>(const engine::Context*);

namespace {

std::uint32_t maximumWindow(const engine::PortLayout* layout) noexcept
{
    auto* atom = atomOf<MovingMaximumFilterAtomBase>(layout);
    return movingWindowLength(atom != nullptr ? atom->getLengthInSamplesAt44khz() : 32, processingRate(layout));
}

} // namespace

MovingMaximumFilterAtomProcessor::MovingMaximumFilterAtomProcessor(const engine::PortLayout* layout,
                                                                   const engine::ProcessorCreationArgument*)
    : output(engine::defaultOutportCapacity(layout != nullptr ? layout->oversampling : nullptr),
             outputChannels(layout))
    , m(powerOfTwoAtLeast(maximumWindow(layout)))
    , W(maximumWindow(layout))
{
    line.allocate(m);
    // Starts the window as silence, so until W samples have arrived the zeros take part and the
    // maximum can't drop below 0.
    std::memset(line.get(), 0, std::size_t(m) * sizeof(float));
    setPorts({&input}, {&output});
}

engine::ProcessableAndProcessFunc MovingMaximumFilterAtomProcessor::chooseProcessFunc(engine::ProcessableOptions*)
{
    return whileOutputExists(this, output, &MovingMaximumFilterAtomProcessor::processBlock);
}

void MovingMaximumFilterAtomProcessor::processBlock(const engine::Context* context)
{
    AudioBuffer* out = output.getBuffer();
    const uint frames = blockFrames(context, out);
    if (frames == 0) {
        return;
    }
    const AudioBuffer& in = bufferOf(input, 1);
    const float* x = in.samples();
    const uint stride = in.layout;
    const uint mask = m - 1;
    float* h = line.get();
    const uint oc = out->channels;
    float* y = out->samples();
    out->layout = oc;
    for (uint i = 0; i < frames; ++i) {
        // Only the first input channel is examined; its maximum goes to each output channel.
        const float v = x[std::size_t(i) * stride];
        const uint w = writeIndex;
        h[w] = v;
        // Groups follow the ring index, not the block, so a group may span two blocks; `partial`
        // is a member for that reason. A ring of eight or more slots wraps to index 0, which again
        // starts a group.
        if ((w & 7u) != 0) {
            partial = std::max(v, partial);
        } else {
            // A group starts: its partial maximum reaches back to W − 9
            // samples before it, four at a time, then the rest.
            partial = v;
            if (W > 9) {
                // The guard above keeps this unsigned subtraction from wrapping. For W = 32 the
                // span is 23: five rounds of four cover distances 1 to 20, and the last loop takes
                // 21 to 23.
                const uint span = W - 9;
                uint j = 1;
                for (; j + 3 <= span; j += 4) {
                    const float a = std::max(h[(w - j) & mask], h[(w - j - 1) & mask]);
                    const float b = std::max(h[(w - j - 2) & mask], h[(w - j - 3) & mask]);
                    partial = std::max(partial, std::max(a, b));
                }
                for (; j <= span; ++j) {
                    partial = std::max(partial, h[(w - j) & mask]);
                }
            }
        }
        // The window's oldest eight samples.
        float result = partial;
        // With W = 32 and w = 45 the window is 14 to 45. The group began at 40 and `partial`
        // covers 17 to 45, so these eight, 14 to 21, complete it. The overlap is harmless to a
        // maximum, and a full rescan is needed only once per eight samples.
        for (uint k = 1; k <= 8; ++k) {
            result = std::max(result, h[(w - W + k) & mask]);
        }
        writeIndex = (w + 1) & mask;
        std::fill(y + std::size_t(i) * oc, y + std::size_t(i) * oc + oc, result);
    }
}

// ---- cut filters --------------------------------------------------------------------

LowOrHighCutAtomProcessor::LowOrHighCutAtomProcessor(const engine::PortLayout* layout)
{
    // Without a cut-filter atom, poleCount keeps the value it was initialised with.
    if (auto* atom = atomOf<LowOrHighCutAtomBase>(layout)) {
        poleCount = atom->getPoleCount();
    }
}

void LowOrHighCutAtomProcessor::processMessage(uint id, const engine::Arguments* arguments)
{
    // Acts only on the pole-count message with at least one argument; other messages and empty
    // ones leave the current count in place.
    if (id == kPoleCountMessage && arguments != nullptr && arguments->count > 0) {
        poleCount = arguments->getInt(0);
    }
}

LowCutAtomProcessor::LowCutAtomProcessor(const engine::PortLayout* layout,
                                         const engine::ProcessorCreationArgument* argument)
    : LowOrHighCutAtomProcessor(layout)
{
    configurePorts(layout, argument);
}

engine::ProcessableAndProcessFunc LowCutAtomProcessor::chooseProcessFunc(engine::ProcessableOptions*)
{
    return engine::ProcessableAndProcessFunc::of(this, &LowCutAtomProcessor::processBlock);
}

} // namespace tmo::common_atoms
