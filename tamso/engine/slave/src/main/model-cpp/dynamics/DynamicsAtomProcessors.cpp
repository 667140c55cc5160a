/*
 * Processors for dynamics effects, working chunk by chunk on interleaved float buffers. The gain
 * detector follows the input's peak or power and writes a level in decibels; the gain computer
 * turns such a level, two thresholds, slopes and knees into a linear gain; the feedback compressor
 * does detection and gain in one loop. For these three, chooseProcessFunc() checks that the output
 * buffers exist and picks a mono or stereo form where there are two, and the process methods rely
 * on that check. Envelope and compressor gain are members carried from one chunk to the next. The
 * gain computer also collects the range of its input level and publishes it in shared memory when
 * the user interface is due for an update.
 */
#include "tmo/dynamics/DynamicsAtomProcessors.h"

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "engine/core/Context.h"
#include "engine/core/DynamicPortsProcessor.h"
#include "engine/core/PortLayout.h"
#include "engine/port/PortType.h"
#include "engine/vector/AudioBuffer.h"
#include "tmo/analysis/EngineAnalysisHelperNode.h"
#include "tmo/component/AtomPortAccess.h"
#include "tmo/dynamics/TransferFunctionAtomAtomNode.h"
#include "tmo/resource/SharedMemoryRecordWriter.h"

namespace tmo::common_atoms {

using namespace core::atom_ports;

namespace {

// Turns decibels into a natural exponent, as exp(x * ln(10) / 20) equals 10^(x / 20). For -6 dB
// that is exp(-0.691), about 0.501.
constexpr float LN10_OVER_20 = 0.115129255f;
// Two floats: the lowest level at byte 0 and the highest at byte 4.
constexpr std::uint32_t LEVEL_RANGE_BYTES = 8;
// Coefficient buffers of the gain detector live on the stack in pieces of this many frames.
constexpr std::uint32_t DETECTOR_PIECE = 64;

// A missing layout, an index past its outports and a type without audio channels all give one
// channel, so that a buffer is never set up with zero channels.
std::uint32_t outputChannels(const engine::PortLayout* layout, std::size_t index) noexcept
{
    const std::uint32_t channels =
        layout != nullptr && index < layout->outportTypes.size() ? engine::port_type::audioChannels(layout->outportTypes[index]) : 0;
    return channels != 0 ? channels : 1;
}

// A constant input holding zero on every channel: the term it scales drops out.
bool isConstantZero(const engine::AudioBuffer* buffer) noexcept
{
    if (buffer == nullptr) {
        return true;
    }
    // A layout of 0 means one frame that holds for the whole chunk. A varying buffer is not
    // searched for zeros: answering false only costs the shortcut, never a wrong result.
    if (buffer->layout != 0) {
        return false;
    }
    for (std::uint32_t c = 0; c < buffer->channels; ++c) {
        if (buffer->samples()[c] != 0.0f) {
            return false;
        }
    }
    return true;
}

bool isConstant(const engine::AudioBuffer* buffer) noexcept
{
    return buffer == nullptr || buffer->layout == 0;
}

// 10^(-1/a) for a coefficient that closes 90 % of the distance in a frames.
float tenthCoefficient(double frames) noexcept
{
    // After the given number of frames a tenth of the distance is left: for 100 frames the
    // coefficient is about 0.9772, and 0.9772^100 is about 0.1. Zero frames give 0, which jumps to
    // the target at once instead of dividing by zero.
    return frames != 0.0 ? float(std::exp2(-3.321928073389531 / frames)) : 0.0f;
}

} // namespace

// ---- the abstract classes' processors and the gate ----

TransferFunctionAtomProcessor::TransferFunctionAtomProcessor(const engine::PortLayout* layout,
                                                             const engine::ProcessorCreationArgument* argument)
    : DynamicPortsAtomProcessor(layout)
{
    configurePorts(layout, argument);
}

engine::ProcessableAndProcessFunc TransferFunctionAtomProcessor::chooseProcessFunc(engine::ProcessableOptions*)
{
    return engine::ProcessableAndProcessFunc::of(this, &TransferFunctionAtomProcessor::process);
}

GateGainComputerAtomProcessor::GateGainComputerAtomProcessor(const engine::PortLayout* layout,
                                                             const engine::ProcessorCreationArgument* argument)
    : DynamicPortsAtomProcessor(layout)
{
    configurePorts(layout, argument);
}

// ---- DynamicsGainComputerAtomProcessor ----

DynamicsGainComputerAtomProcessor::DynamicsGainComputerAtomProcessor(const engine::PortLayout* layout,
                                                                     const engine::ProcessorCreationArgument* argument)
    : TransferFunctionAtomProcessor(layout, NoPorts{})
{
    // The base was constructed with NoPorts, so the ports come from this call. It has to precede
    // the lookups below, which keep pointers to them.
    configurePorts(layout, argument);
    // The order is fixed by computeGain(): level, then threshold, slope and knee of the low side,
    // then the same three of the high side.
    for (std::uint32_t i = 0; i < 7; ++i) {
        inputs[i] = inportAt<engine::AudioInport>(*this, i);
    }
    output = outportAt<engine::AudioOutport>(*this, 0);
}

void DynamicsGainComputerAtomProcessor::setParent(engine::Processable* parent)
{
    TransferFunctionAtomProcessor::setParent(parent);
    // Null when the parent is of another type. The gain is then computed as usual, but no level
    // range is published.
    atomNode = dynamic_cast<TransferFunctionAtomAtomNode*>(parent);
}

void DynamicsGainComputerAtomProcessor::deactivate()
{
    TransferFunctionAtomProcessor::deactivate();
    core::EngineSharedMemoryHelperNode* helper = atomNode != nullptr ? atomNode->getHelper() : nullptr;
    if (helper == nullptr) {
        return;
    }
    // Clears the published range, so that the record does not go on showing the last levels after
    // processing has stopped.
    const core::SharedMemoryRecordWriter writer(helper->record, LEVEL_RANGE_BYTES);
    if (writer) {
        writer.store(0, 0.0f);
        writer.store(4, 0.0f);
    }
}

engine::ProcessableAndProcessFunc DynamicsGainComputerAtomProcessor::chooseProcessFunc(engine::ProcessableOptions*)
{
    // An empty function means there is nothing to run. process() uses the output and its buffer
    // without checking, so this test must stay.
    return output != nullptr && output->getBuffer() != nullptr
               ? engine::ProcessableAndProcessFunc::of(this, &DynamicsGainComputerAtomProcessor::process)
               : engine::ProcessableAndProcessFunc{};
}

// Soft knee: d is the distance past the threshold and w half the knee's width. Below -w the result
// is 0, from w on it is d, and in between it is (d + w)^2 / (4w). With w = 6, d = -6 gives 0, d =
// 0 gives 36 / 24 = 1.5, and at d = 6 the curve would give 144 / 24 = 6, so it meets the straight
// part without a step.
float DynamicsGainComputerAtomProcessor::knee(float d, float w) noexcept
{
    const float past = std::max(d, 0.0f);
    // Also catches a knee of zero or less, since past is never below 0. The division further down
    // therefore only sees a positive w.
    if (w <= past) {
        return past;
    }
    const float m = std::max(d + w, 0.0f);
    return 0.25f * m * m * (1.0f / w);
}

namespace {

// Frames of one float each, computed together in one register: eight in the
// AVX2 build, four in the SSE4.1 build. Every operation rounds as its
// one-frame form does (products are never fused), so all forms agree.
#if defined(__AVX__)
constexpr std::size_t LANE_BYTES = 32;
#else
constexpr std::size_t LANE_BYTES = 16;
#endif
// Vector extension of GCC and Clang: operators work lane by lane, and a comparison yields all ones
// or all zeros in each lane, which is what select() needs.
typedef float Lanes __attribute__((vector_size(LANE_BYTES)));
typedef std::int32_t LaneMask __attribute__((vector_size(LANE_BYTES)));
constexpr std::uint32_t LANES = LANE_BYTES / sizeof(float);

// m ? a : b, lane by lane.
inline Lanes select(LaneMask m, Lanes a, Lanes b) noexcept
{
    // Works on the bits, so the value not chosen has no influence, even if it is NaN or infinite.
    return std::bit_cast<Lanes>((std::bit_cast<LaneMask>(a) & m) | (std::bit_cast<LaneMask>(b) & ~m));
}

// std::max(a, b) lane by lane: a where neither is less (NaN included).
inline Lanes maxOf(Lanes a, Lanes b) noexcept
{
    return select(a < b, b, a);
}

inline Lanes everyLane(float v) noexcept
{
    return Lanes{} + v;
}

inline Lanes framesAt(const Signal& s, std::uint32_t i) noexcept
{
    Lanes v;
    // Three ways to fill a register: a plain load for packed mono, one value repeated for a
    // constant signal, and frame by frame for anything else. The caller makes sure that LANES
    // frames are left, as the load does not check.
    if (s.stride == 1) {
        std::memcpy(&v, s.samples + i, sizeof v);
    } else if (s.stride == 0) {
        v = everyLane(s.samples[0]);
    } else {
        for (std::uint32_t k = 0; k < LANES; ++k) {
            v[k] = s[i + k];
        }
    }
    return v;
}

// knee() of a register of frames.
inline Lanes kneeLanes(Lanes d, Lanes w) noexcept
{
    const Lanes none{};
    const Lanes past = maxOf(d, none);
    const Lanes m = maxOf(d + w, none);
    // Computed for all lanes, including those where w is 0 and the division gives infinity or NaN.
    // Such lanes always satisfy w <= past, so the select below throws the value away.
    const Lanes curved = 0.25f * m * m * (1.0f / w);
    return select(w <= past, past, curved);
}

} // namespace

// Bit 0: W_lo constant; bit 1: W_hi constant; bit 2: s_lo constant zero; bit
// 3: s_hi constant zero. Every variant computes the general formula's value;
// they differ in what they leave out of the loop.
template <unsigned Variant>
void DynamicsGainComputerAtomProcessor::computeGain(const engine::Context*, float* out, std::uint32_t frames) noexcept
{
    // The flags are compile-time constants, so a term that drops out costs nothing in the loop.
    // They must match the bits that process() puts together.
    constexpr bool constantLowKnee = (Variant & 1u) != 0;
    constexpr bool constantHighKnee = (Variant & 2u) != 0;
    constexpr bool noLowTerm = (Variant & 4u) != 0;
    constexpr bool noHighTerm = (Variant & 8u) != 0;
    const Signal level(audioOf(inputs[0])), lowThreshold(audioOf(inputs[1])), lowSlope(audioOf(inputs[2])),
        lowKnee(audioOf(inputs[3])), highThreshold(audioOf(inputs[4])), highSlope(audioOf(inputs[5])),
        highKnee(audioOf(inputs[6]));
    // Read once up front, and used only by the variants whose knee is constant. The others fetch
    // the knee for each frame.
    const float wLo = lowKnee[0];
    const float wHi = highKnee[0];
    const std::uint32_t channels = output->getBuffer()->channels;
    const Lanes wLoLanes = everyLane(wLo), wHiLanes = everyLane(wHi);
    std::uint32_t i = 0;
    // Takes whole registers only; the loop after it does the rest one frame at a time. For 67
    // frames both register widths cover 64 here and leave 3.
    for (; i + LANES <= frames; i += LANES) {
        const Lanes l = framesAt(level, i);
        Lanes gain{};
        if constexpr (!noLowTerm) {
            gain += framesAt(lowSlope, i) *
                    kneeLanes(framesAt(lowThreshold, i) - l, constantLowKnee ? wLoLanes : framesAt(lowKnee, i));
        }
        // The high side lowers the gain above its threshold, the low side adds to it below. With a
        // level of -10 dB, a high threshold of -20, slope 0.5, knee 0 and no low term, the result
        // is -0.5 * 10 = -5 dB.
        if constexpr (!noHighTerm) {
            gain -= framesAt(highSlope, i) *
                    kneeLanes(l - framesAt(highThreshold, i), constantHighKnee ? wHiLanes : framesAt(highKnee, i));
        }
        if (channels == 1) {
            std::memcpy(out + i, &gain, sizeof gain);
        } else {
            // Each frame's gain goes to all its channels, interleaved: in stereo, frame 3 fills
            // the values 6 and 7.
            for (std::uint32_t k = 0; k < LANES; ++k) {
                for (std::uint32_t c = 0; c < channels; ++c) {
                    out[std::size_t(i + k) * channels + c] = gain[k];
                }
            }
        }
    }
    for (; i < frames; ++i) {
        float gain = 0.0f;
        if constexpr (!noLowTerm) {
            gain += lowSlope[i] * knee(lowThreshold[i] - level[i], constantLowKnee ? wLo : lowKnee[i]);
        }
        if constexpr (!noHighTerm) {
            gain -= highSlope[i] * knee(level[i] - highThreshold[i], constantHighKnee ? wHi : highKnee[i]);
        }
        for (std::uint32_t c = 0; c < channels; ++c) {
            out[std::size_t(i) * channels + c] = gain;
        }
    }
}

void DynamicsGainComputerAtomProcessor::readOut(const engine::Context* context, std::uint32_t frames) noexcept
{
    core::EngineSharedMemoryHelperNode* helper = atomNode != nullptr ? atomNode->getHelper() : nullptr;
    // While no one wants updates the range starts over each time, so that old levels do not show
    // up in the first range published later.
    if (helper == nullptr || !helper->shouldUpdate) {
        rangeMin = RANGE_START_MIN;
        rangeMax = RANGE_START_MAX;
        return;
    }
    const engine::AudioBuffer* levels = audioOf(inputs[0]);
    const Signal level(levels);
    // A constant or missing level has the same value in each frame, so one look is enough. An
    // empty chunk looks at none.
    const std::uint32_t count = levels == nullptr || levels->layout == 0 ? std::min<std::uint32_t>(frames, 1) : frames;
    for (std::uint32_t i = 0; i < count; ++i) {
        rangeMin = std::min(rangeMin, level[i]);
        rangeMax = std::max(rangeMax, level[i]);
    }
    // Between updates the range keeps growing over several chunks, so a short peak is not lost. It
    // starts over only after it has been written; if the record cannot be written, it goes on
    // collecting.
    if (!context->uiUpdateDue) {
        return;
    }
    const core::SharedMemoryRecordWriter writer(helper->record, LEVEL_RANGE_BYTES);
    if (!writer) {
        return;
    }
    writer.store(0, rangeMin);
    writer.store(4, rangeMax);
    rangeMin = RANGE_START_MIN;
    rangeMax = RANGE_START_MAX;
}

void DynamicsGainComputerAtomProcessor::process(const engine::Context* context)
{
    engine::AudioBuffer* out = output->getBuffer();
    const std::uint32_t frames = expand(out, context->chunkLength);
    // Sorts the inputs into one of 16 variants. Two constant knees and a low slope of constant
    // zero, for example, give 1 + 2 + 4 = 7, which leaves out the whole low term. The choice is
    // made anew for each chunk, since inputs may change their layout.
    const unsigned variant = (isConstant(audioOf(inputs[3])) ? 1u : 0u) | (isConstant(audioOf(inputs[6])) ? 2u : 0u) |
                             (isConstantZero(audioOf(inputs[2])) ? 4u : 0u) |
                             (isConstantZero(audioOf(inputs[5])) ? 8u : 0u);
    float* samples = out->samples();
    switch (variant) {
// Expands to one case per variant, because the template argument must be known at compile time
// while the variant is known only here.
#define QUONTA_GAIN_VARIANT(v)                                                                                   \
    case v:                                                                                                      \
        computeGain<v>(context, samples, frames);                                                                \
        break;
        QUONTA_GAIN_VARIANT(0) QUONTA_GAIN_VARIANT(1) QUONTA_GAIN_VARIANT(2) QUONTA_GAIN_VARIANT(3)
        QUONTA_GAIN_VARIANT(4) QUONTA_GAIN_VARIANT(5) QUONTA_GAIN_VARIANT(6) QUONTA_GAIN_VARIANT(7)
        QUONTA_GAIN_VARIANT(8) QUONTA_GAIN_VARIANT(9) QUONTA_GAIN_VARIANT(10) QUONTA_GAIN_VARIANT(11)
        QUONTA_GAIN_VARIANT(12) QUONTA_GAIN_VARIANT(13) QUONTA_GAIN_VARIANT(14) QUONTA_GAIN_VARIANT(15)
#undef QUONTA_GAIN_VARIANT
    default:
        break;
    }
    readOut(context, frames);
    const std::size_t values = std::size_t(frames) * out->channels;
    // Up to here the buffer holds decibels; this turns every channel's value into a linear factor.
    // A gain of -5 dB becomes about 0.562.
    for (std::size_t i = 0; i < values; ++i) {
        samples[i] = std::exp(samples[i] * LN10_OVER_20);
    }
}

// ---- FeedbackCompressorAtomProcessor ----

FeedbackCompressorAtomProcessor::FeedbackCompressorAtomProcessor(const engine::PortLayout* layout,
                                                                 const engine::ProcessorCreationArgument*)
    : audioOutput(engine::defaultOutportCapacity(layout != nullptr ? layout->oversampling : nullptr),
                  outputChannels(layout, 0))
    , gainOutput(engine::defaultOutportCapacity(layout != nullptr ? layout->oversampling : nullptr),
                 outputChannels(layout, 1))
{
    // The two unused ports keep their places in the list, so that attack and release stay at index
    // 5 and 6.
    setPorts({&input, &threshold, &amount, &unused3, &unused4, &attack, &release}, {&audioOutput, &gainOutput});
}

engine::ProcessableAndProcessFunc FeedbackCompressorAtomProcessor::chooseProcessFunc(engine::ProcessableOptions*)
{
    if (audioOutput.getBuffer() == nullptr || gainOutput.getBuffer() == nullptr) {
        return {};
    }
    // The output's width decides, not the input's: a mono input into a stereo output takes the
    // stereo path.
    return audioOutput.getBuffer()->channels == 1
               ? engine::ProcessableAndProcessFunc::of(this, &FeedbackCompressorAtomProcessor::processMono)
               : engine::ProcessableAndProcessFunc::of(this, &FeedbackCompressorAtomProcessor::processStereo);
}

void FeedbackCompressorAtomProcessor::processMono(const engine::Context* context)
{
    run<false>(context);
}

void FeedbackCompressorAtomProcessor::processStereo(const engine::Context* context)
{
    run<true>(context);
}

// Feedback compression: the level is measured behind the gain of the frame before, and the audio
// is multiplied by the squared gain. With threshold 0.5, amount 1 and a steady input of 1.0, the
// gain settles where g = 0.5 / g, at about 0.707. Its square is 0.5, so the output ends exactly at
// the threshold. An amount of 0 makes the target 1 and leaves the signal alone.
template <bool Stereo>
void FeedbackCompressorAtomProcessor::run(const engine::Context* context)
{
    const double rate = context->sampleRate;
    // Times are in seconds, as the sample rate turns them into frames. They are read from the
    // first frame only and hold for the whole chunk.
    const float attackCoefficient = tenthCoefficient(float(rate * at(audioOf(&attack), 0)));
    const float releaseCoefficient = tenthCoefficient(float(rate * at(audioOf(&release), 0)));
    engine::AudioBuffer* out = audioOutput.getBuffer();
    engine::AudioBuffer* gains = gainOutput.getBuffer();
    const std::uint32_t frames = std::min(expand(out, context->chunkLength), expand(gains, context->chunkLength));

    const engine::AudioBuffer* in = audioOf(&input);
    // Stands in for a missing input. Its stride of 0 keeps the loop on this one pair instead of
    // running past it.
    const float silence[2] = {0.0f, 0.0f};
    const float* x = in != nullptr ? in->samples() : silence;
    const std::uint32_t inStride = in != nullptr ? in->layout : 0;
    // A one-channel input feeds both sides of a stereo output.
    const std::uint32_t right = in != nullptr && in->channels > 1 ? 1 : 0;
    const Signal thresholds(audioOf(&threshold)), amounts(audioOf(&amount));
    const std::uint32_t outChannels = out->channels;
    const std::uint32_t gainChannels = gains->channels;
    float* y = out->samples();
    float* g = gains->samples();
    float state = gain;
    for (std::uint32_t i = 0; i < frames; ++i) {
        // The gain output gets the state as it was before this frame, not squared; the audio below
        // uses the updated one.
        for (std::uint32_t c = 0; c < gainChannels; ++c) {
            g[std::size_t(i) * gainChannels + c] = state;
        }
        const float* frame = x + std::size_t(i) * inStride;
        // A threshold at or below zero would divide zero by zero on silence
        // and keep the NaN in the state: it counts as the smallest normal.
        const float t0 = thresholds[i];
        const float limit = t0 > FLT_MIN ? t0 : FLT_MIN;
        const float s = amounts[i];
        const float level = Stereo ? 0.5f * state * (std::fabs(frame[0]) + std::fabs(frame[right]))
                                   : std::fabs(frame[0]) * state;
        // Below the limit the quotient is 1 and so the target is 1. Above it the target falls in
        // proportion: a level of twice the limit gives 0.5 at amount 1 and 0.75 at amount 0.5.
        const float target = limit * s / std::max(level, limit) + (1.0f - s);
        // A target below the current gain means more reduction, which uses the attack; the way
        // back uses the release.
        const float c = target < state ? attackCoefficient : releaseCoefficient;
        state = target + c * (state - target);
        const float squared = state * state;
        float* o = y + std::size_t(i) * outChannels;
        if constexpr (Stereo) {
            o[0] = frame[0] * squared;
            o[1] = frame[right] * squared;
            // Channels past the second have no signal of their own and are silenced, as the buffer
            // would otherwise keep whatever it held.
            for (std::uint32_t k = 2; k < outChannels; ++k) {
                o[k] = 0.0f;
            }
        } else {
            o[0] = frame[0] * squared;
        }
    }
    // Kept for the next chunk, so that the gain moves on without a jump.
    gain = state;
}

// ---- GainDetectorAtomProcessor ----

GainDetectorAtomProcessor::GainDetectorAtomProcessor(const engine::PortLayout* layout,
                                                     const engine::ProcessorCreationArgument* argument)
    : DynamicPortsAtomProcessor(layout)
{
    configurePorts(layout, argument);
    input = inportAt<engine::AudioInport>(*this, 0);
    attack = inportAt<engine::AudioInport>(*this, 1);
    release = inportAt<engine::AudioInport>(*this, 2);
    domain = inportAt<engine::DiscreteParameterInport>(*this, 3);
    output = outportAt<engine::AudioOutport>(*this, 0);
}

engine::ProcessableAndProcessFunc GainDetectorAtomProcessor::chooseProcessFunc(engine::ProcessableOptions*)
{
    engine::AudioBuffer* out = output != nullptr ? output->getBuffer() : nullptr;
    if (out == nullptr) {
        return {};
    }
    // The input's width picks the loop, so the choice depends on what is connected and has to be
    // repeated when that changes.
    const engine::AudioBuffer* in = audioOf(input);
    const std::uint32_t channels = in != nullptr ? in->channels : 0;
    if (channels == 1) {
        return engine::ProcessableAndProcessFunc::of(this, &GainDetectorAtomProcessor::processMono);
    }
    if (channels == 2) {
        return engine::ProcessableAndProcessFunc::of(this, &GainDetectorAtomProcessor::processStereo);
    }
    // Nothing to follow (or a width the detector does not read): a constant 0.0, not a level.
    setConstant(out, 0.0f);
    return {};
}

void GainDetectorAtomProcessor::inportConnected(engine::uint index)
{
    DynamicPortsAtomProcessor::inportConnected(index);
    // Only the audio input affects the choice of function. The base runs first, so that the choice
    // already sees the new connection.
    if (index == 0) {
        updateProcessFunc();
    }
}

void GainDetectorAtomProcessor::inportDisconnected(engine::uint index)
{
    DynamicPortsAtomProcessor::inportDisconnected(index);
    if (index == 0) {
        updateProcessFunc();
    }
}

void GainDetectorAtomProcessor::deactivate()
{
    DynamicPortsAtomProcessor::deactivate();
    // The next activation starts from silence instead of from the last level heard.
    envelope = 0.0f;
}

void GainDetectorAtomProcessor::processMono(const engine::Context* context)
{
    run<false>(context);
}

void GainDetectorAtomProcessor::processStereo(const engine::Context* context)
{
    run<true>(context);
}

template <bool Stereo>
void GainDetectorAtomProcessor::run(const engine::Context* context)
{
    engine::AudioBuffer* out = output->getBuffer();
    const std::uint32_t frames = expand(out, context->chunkLength);
    const engine::AudioBuffer* in = audioOf(input);
    // chooseProcessFunc() does not pick this loop without an input, but the buffer is fetched anew
    // for each chunk and checked before use.
    if (in == nullptr) {
        setConstant(out, 0.0f);
        return;
    }
    const Signal attacks(audioOf(attack)), releases(audioOf(release));
    // The domain is peer data: any value but rms counts as peak.
    const bool rms = lastInt(eventsOf(domain), 0) == 1;
    // The minus sign belongs to the exponent in exp(-1 / (rate * time)), and it also settles a
    // time of zero: the product is then -0, its inverse minus infinity and the coefficient 0, so
    // the envelope follows at once.
    const float factor = float(-context->sampleRate);
    const float* x = in->samples();
    const std::uint32_t stride = in->layout;
    const std::uint32_t outChannels = out->channels;
    float* y = out->samples();
    float e = envelope;
    alignas(32) float attackCoefficients[DETECTOR_PIECE];
    alignas(32) float releaseCoefficients[DETECTOR_PIECE];
    // Works in pieces that fit the two stack arrays; 150 frames are taken as 64, 64 and 22. The
    // envelope runs on from piece to piece.
    for (std::uint32_t start = 0; start < frames; start += DETECTOR_PIECE) {
        const std::uint32_t piece = std::min(DETECTOR_PIECE, frames - start);
        for (std::uint32_t k = 0; k < piece; ++k) {
            // The time is how long the envelope takes to cover about 63 % of the distance, unlike
            // the 90 % of tenthCoefficient(). At 48000 Hz, 0.01 seconds are 480 frames and give
            // about 0.9979. Computing these first keeps the exponentials out of the loop below,
            // where each frame depends on the one before.
            attackCoefficients[k] = std::exp(1.0f / (factor * attacks[start + k]));
            releaseCoefficients[k] = std::exp(1.0f / (factor * releases[start + k]));
        }
        for (std::uint32_t k = 0; k < piece; ++k) {
            const std::uint32_t i = start + k;
            const float* frame = x + std::size_t(i) * stride;
            float v;
            if constexpr (Stereo) {
                // Power is the mean of both squared channels, peak the louder of the two.
                v = rms ? 0.5f * (frame[0] * frame[0] + frame[1] * frame[1])
                        : std::max(std::fabs(frame[0]), std::fabs(frame[1]));
            } else {
                v = rms ? frame[0] * frame[0] : std::fabs(frame[0]);
            }
            const float c = e < v ? attackCoefficients[k] : releaseCoefficients[k];
            e = v + c * (e - v);
            // The linear envelope is parked in the first channel of its frame; the last loop turns
            // it into decibels and fills the other channels.
            y[std::size_t(i) * outChannels] = e;
        }
    }
    envelope = e;
    // Power needs the factor 10 and amplitude 20 to agree: a steady 0.1 gives 20 * -1 as peak and
    // 10 * -2 as power, both -20 dB.
    const float scale = rms ? 10.0f : 20.0f;
    for (std::uint32_t i = 0; i < frames; ++i) {
        float* o = y + std::size_t(i) * outChannels;
        // The floor keeps the logarithm finite on silence: -300 dB for peak and -150 dB for power.
        // It applies to the output only, not to the stored envelope.
        const float level = scale * std::log10(std::max(o[0], 1e-15f));
        for (std::uint32_t c = 0; c < outChannels; ++c) {
            o[c] = level;
        }
    }
}

} // namespace tmo::common_atoms
