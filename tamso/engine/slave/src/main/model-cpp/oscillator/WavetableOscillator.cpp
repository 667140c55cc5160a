/*
 * Renders a stereo wavetable oscillator with a single voice or a unison of 2 to 16 voices.
 * chooseProcessFunc lets process run only with usable data and ports, and process relies on those
 * checks. For each block it gathers the inputs, decides between one and four output frames per
 * engine frame and picks a loop specialised by voice count and by whether the pitch moves. The
 * loops read samples through PlaybackWavetableData and then advance the phases. Voice phases and
 * the last read phases live on between blocks, and the distance between successive read phases
 * selects the band-limit level.
 */
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <random>

#include "base/core/Assertions.h"
#include "base/core/String.h"
#include "engine/core/Arguments.h"
#include "engine/core/Context.h"
#include "engine/event/EventBuffer.h"
#include "engine/event/Events.h"
#include "engine/port/Inport.h"
#include "engine/port/Outport.h"
#include "engine/vector/AudioBuffer.h"
#include "tmo/oscillator/WavetableOscillatorAtomProcessor.h"

namespace tmo::common_atoms {

namespace {

constexpr float kMiddleC = 261.6255653f;

// The values index `inports` in readInputs, so their order has to match the port layout; portCount
// is the least number of inports that chooseProcessFunc accepts.
enum Port : engine::uint {
    positionPort,
    pitchModulationPort,
    phaseModulationPort,
    ratioNumeratorPort,
    ratioDenominatorPort,
    pitchPort,
    mirrorOffsetPort,
    frequencyOffsetPort,
    resetPort,
    voiceCountPort,
    detunePort,
    widthPort,
    portCount
};

// Distinct phases for every processor; nothing depends on the sequence.
std::uint32_t nextSeed() noexcept
{
    // The added constant is odd, so the counter runs through all 32-bit values before one repeats.
    // Relaxed order is enough because no other data depends on the counter.
    static std::atomic<std::uint32_t> counter{0x7ab1e};
    return counter.fetch_add(0x9e3779b9u, std::memory_order_relaxed);
}

float frac(float x) noexcept
{
    // Also wraps negative values upward: -0.25 gives 0.75. A tiny negative x can round to exactly
    // 1.0, which readFrames folds back to 0.
    return x - std::floor(x);
}

// The band-limit level of a phase step: the piecewise-linear logarithm of
// x = 4 C d from the float's bits, less one half, within [0, top]. A step of
// 0 (or NaN) gives level 0.
float levelPosition(float x, float top) noexcept
{
    std::uint32_t bits;
    std::memcpy(&bits, &x, 4);
    // Swaps the exponent for that of 0.5, which leaves the mantissa as a number in [0.5, 1). For x
    // = 4 the exponent term is 3 and the mantissa 0.5, so the value is 3 + 1 - 2.5 = 1.5; x = 6
    // gives 3 + 1.5 - 2.5 = 2.
    const std::uint32_t mantissaBits = (bits & 0x007fffffu) | 0x3f000000u;
    float mantissa;
    std::memcpy(&mantissa, &mantissaBits, 4);
    const float value = float(std::int32_t((bits >> 23) & 0xffu) - 126) + 2.0f * mantissa - 2.5f;
    return value > 0.0f ? (value < top ? value : top) : 0.0f;
}

// A table position within [0, 1]; NaN reads the first frame.
float clampPosition(float p) noexcept
{
    return p > 0.0f ? (p < 1.0f ? p : 1.0f) : 0.0f;
}

// Distance around the circle, the shorter way: from 0.98 to 0.02 the plain difference is 0.96 and
// the step 0.04. Without this, each wrap of the phase would look like a huge step and dull the
// sound for one frame.
float phaseStep(float phase, float previous) noexcept
{
    const float d = std::fabs(phase - previous);
    return d > 0.5f ? 1.0f - d : d;
}

const engine::AudioBuffer* bufferOf(engine::Inport* port) noexcept
{
    // The cast gives null for a missing port as well as for one of another type, so both count as
    // unconnected.
    auto* audio = dynamic_cast<engine::AudioInport*>(port);
    return audio != nullptr && audio->isConnected() ? audio->getBuffer() : nullptr;
}

const engine::EventBufferBase* eventsOf(engine::Inport* port) noexcept
{
    if (port == nullptr || !port->isConnected()) {
        return nullptr;
    }
    // Settings may arrive through a discrete parameter or a plain event port; both are tried, and
    // other port types count as having no events.
    if (auto* discrete = dynamic_cast<engine::DiscreteParameterInport*>(port)) {
        return discrete->getEvents();
    }
    if (auto* events = dynamic_cast<engine::EventInport*>(port)) {
        return events->getEvents();
    }
    return nullptr;
}

// The value of the last event; `fallback` without one.
std::int32_t lastInt(engine::Inport* port, std::int32_t fallback) noexcept
{
    const engine::EventBufferBase* events = eventsOf(port);
    // The element size is checked before the event is read as an IntEvent, so a buffer of smaller
    // events gives the fallback. Only the last event counts, which makes a change apply to the
    // whole block.
    if (events == nullptr || events->count == 0 || events->elementSize < sizeof(engine::IntEvent)) {
        return fallback;
    }
    return events->event<engine::IntEvent>(events->count - 1u).value;
}

bool lastBool(engine::Inport* port) noexcept
{
    const engine::EventBufferBase* events = eventsOf(port);
    if (events == nullptr || events->count == 0 || events->elementSize < sizeof(engine::BoolEvent)) {
        return false;
    }
    return events->event<engine::BoolEvent>(events->count - 1u).value;
}

WavetableOscillatorAtomProcessor::Signal signalOf(engine::Inport* port) noexcept
{
    WavetableOscillatorAtomProcessor::Signal s;
    const engine::AudioBuffer* b = bufferOf(port);
    // Anything but float samples is ignored, and the signal stays at its defaults.
    if (b == nullptr || b->sampleSize != sizeof(float) || b->channelCount() == 0) {
        return s;
    }
    s.samples = b->samples();
    // Offset from the left to the right sample within a frame. It is 0 for mono, so both sides
    // then read the same value.
    s.right = b->channelCount() > 1 ? 1 : 0;
    // A compressed buffer keeps the default stride and last frame; these are set only for one with
    // a value per frame.
    if (!b->isCompressed() && b->frameCapacity() > 0) {
        s.stride = b->frameStride();
        s.lastFrame = b->frameCapacity() - 1;
    }
    return s;
}

// Voice j's share of the right-hand input: its pan angle (radians, so the
// outer voices extrapolate past either input).
float blend(float left, float right, float x) noexcept
{
    return (1.0f - x) * left + x * right;
}

} // namespace

float WavetableOscillatorAtomProcessor::Signal::left(std::uint32_t frame) const noexcept
{
    if (samples == nullptr) {
        return 0.0f;
    }
    // Frames past the end repeat the last one, so an input shorter than the oversampled block
    // holds its final value.
    return samples[std::size_t(std::min(frame, lastFrame)) * stride];
}

float WavetableOscillatorAtomProcessor::Signal::rightAt(std::uint32_t frame) const noexcept
{
    if (samples == nullptr) {
        return 0.0f;
    }
    return samples[std::size_t(std::min(frame, lastFrame)) * stride + right];
}

WavetableOscillatorAtomProcessor::WavetableOscillatorAtomProcessor(const engine::PortLayout* layout,
                                                                   WavetableOscillatorSettings settings)
    : seedSource(nextSeed())
{
    // construct draws the first voice phases, so the seed source has to be initialised before this
    // call.
    construct(layout, std::move(settings));
}

void WavetableOscillatorAtomProcessor::construct(const engine::PortLayout* layout, WavetableOscillatorSettings settings)
{
    configurePorts(layout, nullptr);
    moduleOversampling = settings.moduleOversampling;
    unisonModel = settings.unisonModel;
    disableIndexInterpolation = settings.disableIndexInterpolation;
    phaseMode = settings.phaseMode;
    enableUnisonPhaseSpread = settings.enableUnisonPhaseSpread;
    playbackData = std::move(settings.playbackData);
    randomizeVoicePhases();
}

WavetableOscillatorAtomProcessor::~WavetableOscillatorAtomProcessor() = default;

void WavetableOscillatorAtomProcessor::randomizeVoicePhases() noexcept
{
    // A fresh generator is seeded for each call, so repeated activations start the voices at
    // different phases.
    std::mt19937 draws(std::uint32_t(seedSource.next()));
    std::uniform_real_distribution<float> uniform(0.0f, 1.0f);
    for (float& phase : voicePhases) {
        phase = uniform(draws);
        // Rounding in the float distribution can yield exactly 1.0, which lies outside the phase
        // range.
        if (!(phase < 1.0f)) {
            phase = 0.0f;
        }
    }
    // With one voice, entries 0 and 1 are the left and right channel. They must start equal, or
    // the channels would drift apart in sound and need two reads per frame.
    if (layoutVoiceCount == 1) {
        voicePhases[1] = voicePhases[0];
    }
}

void WavetableOscillatorAtomProcessor::processMessage(engine::uint id, const engine::Arguments* arguments)
{
    if (arguments == nullptr || arguments->count == 0) {
        return;
    }
    switch (id) {
    case 0: {
        // An argument that is not playback data counts as null and removes the current table.
        // chooseProcessFunc depends on the table, so the choice is renewed afterwards.
        auto* data = arguments->getTag(0) == engine::Arguments::object
                         ? dynamic_cast<core::PlaybackWavetableData*>(arguments->getObject(0))
                         : nullptr;
        if (data != playbackData.get()) {
            playbackData = data;
        }
        updateProcessFunc();
        break;
    }
    case 2:
        // Only stored here: processUnison notices that the model differs from the one its layout
        // was built for and rebuilds it. The value has to be 0, 1 or 2.
        unisonModel = arguments->getInt(0);
        break;
    case 3:
        disableIndexInterpolation = arguments->getBool(0);
        updateProcessFunc();
        break;
    case 4:
        phaseMode = arguments->getInt(0);
        break;
    case 5:
        enableUnisonPhaseSpread = arguments->getBool(0);
        break;
    default:
        break;
    }
}

void WavetableOscillatorAtomProcessor::activate()
{
    engine::DynamicPortsProcessor::activate();
    randomizeVoicePhases();
}

void WavetableOscillatorAtomProcessor::silenceOutput() noexcept
{
    auto* out = outports.empty() ? nullptr : dynamic_cast<engine::AudioOutport*>(outports[0]);
    engine::AudioBuffer* buffer = out != nullptr ? out->getBuffer() : nullptr;
    if (buffer == nullptr || buffer->sampleSize != sizeof(float)) {
        return;
    }
    // Clears only the first eight floats and sets layout to 0, where process sets it to the
    // channel count after writing all frames.
    buffer->layout = 0;
    std::fill_n(buffer->samples(), 8, 0.0f);
}

engine::ProcessableAndProcessFunc WavetableOscillatorAtomProcessor::chooseProcessFunc(engine::ProcessableOptions*)
{
    auto* out = outports.empty() ? nullptr : dynamic_cast<engine::AudioOutport*>(outports[0]);
    const engine::AudioBuffer* buffer = out != nullptr ? out->getBuffer() : nullptr;
    const bool stereo = buffer != nullptr && buffer->sampleSize == sizeof(float) && buffer->channelCount() == 2;
    // process uses the outport, the table and the inports without testing them again, so each
    // condition it relies on belongs here. The output is silenced first, since without a process
    // function nothing would overwrite the last block.
    if (playbackData == nullptr || playbackData->levelCount < 2 || playbackData->tableCount < 1 || !stereo ||
        inports.size() < portCount) {
        silenceOutput();
        return {};
    }
    return engine::ProcessableAndProcessFunc::of(this, &WavetableOscillatorAtomProcessor::process);
}

WavetableOscillatorAtomProcessor::Inputs WavetableOscillatorAtomProcessor::readInputs() const noexcept
{
    Inputs in;
    in.position = signalOf(inports[positionPort]);
    in.pitchModulation = signalOf(inports[pitchModulationPort]);
    in.phaseModulation = signalOf(inports[phaseModulationPort]);
    in.pitch = signalOf(inports[pitchPort]);
    in.frequencyOffset = signalOf(inports[frequencyOffsetPort]);
    in.reset = signalOf(inports[resetPort]);
    in.detune = signalOf(inports[detunePort]);
    in.width = signalOf(inports[widthPort]);
    in.mirrorOffset = lastBool(inports[mirrorOffsetPort]);
    in.voiceCount = lastInt(inports[voiceCountPort], 1);
    const std::int32_t a = lastInt(inports[ratioNumeratorPort], 1);
    const std::int32_t b = lastInt(inports[ratioDenominatorPort], 1);
    // A numerator of 0 switches pitch tracking off, which leaves the frequency offset as the only
    // source of motion.
    in.trackingFactor = a != 0 ? 1.0 : 0.0;
    // A zero denominator or a negative ratio has no octave count: the ratio
    // is left out rather than making every increment infinite or NaN.
    const double quotient = double(a) / double(b);
    // Kept as octaves so that it can be added to the pitch: a ratio of 3 to 2 gives about 0.585.
    in.ratioOctaves = a != 0 && std::isfinite(quotient) && quotient > 0.0 ? std::log2(quotient) : 0.0;
    return in;
}

void WavetableOscillatorAtomProcessor::process(const engine::Context* context)
{
    auto* out = static_cast<engine::AudioOutport*>(outports[0])->getBuffer();
    const Inputs in = readInputs();
    const std::uint32_t block = context->chunkLength;
    // Four frames per engine frame only where the outport holds them.
    const std::uint32_t shift = moduleOversampling && std::uint64_t(block) * 4 <= out->frameCapacity() ? 2 : 0;
    // Limited by the capacity of the outport, so the loops cannot write past its end.
    const std::uint32_t frames = std::min(block << shift, out->frameCapacity());
    // The time step follows the rate actually chosen above, not the setting, so the pitch stays
    // right when oversampling was asked for but did not fit.
    const double dt = context->inverseSampleRate * (shift != 0 ? 0.25 : 1.0);
    if (in.voiceCount < 1 || in.voiceCount > kMaxVoices) {
        // Left as it was, the last block would repeat every block.
        silenceOutput();
        return;
    }
    float* samples = out->samples();
    if (in.voiceCount == 1) {
        const bool pitchVaries = in.pitchModulation.perFrame() || in.pitch.perFrame() || in.frequencyOffset.perFrame();
        // With tracking off, changes in pitch are multiplied by zero and need no recalculation;
        // only a moving frequency offset still does.
        if (pitchVaries && (in.trackingFactor != 0.0 || in.frequencyOffset.perFrame())) {
            processSingleVoice<true>(in, frames, shift, float(dt), samples);
        } else {
            processSingleVoice<false>(in, frames, shift, float(dt), samples);
        }
        out->layout = out->channelCount();
        return;
    }
    // Detune joins the test here because it shifts the pitch of each unison voice; a single voice
    // ignores it.
    const bool pitchVaries = in.pitchModulation.perFrame() || in.pitch.perFrame() || in.frequencyOffset.perFrame() ||
                             in.detune.perFrame();
    if (pitchVaries && (in.trackingFactor != 0.0 || in.frequencyOffset.perFrame())) {
        dispatchUnison<true>(in, frames, shift, dt, samples);
    } else {
        dispatchUnison<false>(in, frames, shift, dt, samples);
    }
    out->layout = out->channelCount();
}

template <bool PerFrame>
void WavetableOscillatorAtomProcessor::processSingleVoice(const Inputs& in, std::uint32_t frames, std::uint32_t shift,
                                                          float dt, float* out) noexcept
{
    // Coming from a unison, the right channel takes over the phase of the left so that both start
    // together. Setting the count to 1 also makes a later unison rebuild its layout.
    if (layoutVoiceCount != 1) {
        voicePhases[1] = voicePhases[0];
        layoutVoiceCount = 1;
    }
    const core::PlaybackWavetableData& data = *playbackData;
    const float cycle4 = 4.0f * data.cycleSizeAsFloat;
    const float topLevel = float(data.levelCount - 1);
    const bool interpolate = !disableIndexInterpolation;
    const float k = float(in.trackingFactor);
    const auto r = float(in.ratioOctaves);
    float incrementLeft = 0.0f;
    float incrementRight = 0.0f;
    auto computeIncrements = [&](std::uint32_t i) {
        // Pitch and frequency offset are read once per engine frame, while pitch modulation has
        // its own value for each output frame. With shift 2, frames 4 to 7 share slow frame 1.
        const std::uint32_t slow = i >> shift;
        const float o = r + in.pitch.left(slow) / 12.0f;
        const float hz = in.frequencyOffset.left(slow);
        const float hzRight = in.mirrorOffset ? -hz : hz;
        // Pitch counts in semitones and modulation in units of ten octaves. Pitch 12 with ratio 1
        // gives about 523.25 Hz, which at 48000 frames a second is an increment of about 0.0109
        // cycles.
        incrementLeft = (kMiddleC * k * std::exp2(o + 10.0f * in.pitchModulation.left(i)) + hz) * dt;
        incrementRight = (kMiddleC * k * std::exp2(o + 10.0f * in.pitchModulation.rightAt(i)) + hzRight) * dt;
    };
    computeIncrements(0);
    alignas(32) float level[8] = {};
    alignas(32) float position[8] = {};
    alignas(32) float phase[8] = {};
    alignas(32) float sample[8] = {};
    for (std::uint32_t i = 0; i < frames; ++i) {
        bool reset = false;
        // Each channel has its own reset, and its phase stays at 0 for as long as the input is
        // above 0.5.
        if (in.reset.left(i) > 0.5f) {
            voicePhases[0] = 0.0f;
            reset = true;
        }
        if (in.reset.rightAt(i) > 0.5f) {
            voicePhases[1] = 0.0f;
            reset = true;
        }
        if constexpr (PerFrame) {
            // Increments are refreshed at intervals to save an exp2 per frame, and also on a
            // reset, so that the restarted cycle begins at the current pitch. Frame 0 was computed
            // before the loop.
            if (i != 0 && (i % kControlInterval == 0 || reset)) {
                computeIncrements(i);
            }
        }
        const float phaseLeft = frac(voicePhases[0] + in.phaseModulation.left(i));
        const float phaseRight = frac(voicePhases[1] + in.phaseModulation.rightAt(i));
        // The step is measured between phases as they are read, modulation included, so fast phase
        // modulation also moves to a narrower band.
        const float stepLeft = phaseStep(phaseLeft, previousReadPhases[0]);
        const float stepRight = phaseStep(phaseRight, previousReadPhases[1]);
        const float positionLeft = clampPosition(in.position.left(i));
        const float positionRight = clampPosition(in.position.rightAt(i));
        level[0] = levelPosition(cycle4 * stepLeft, topLevel);
        position[0] = positionLeft;
        phase[0] = phaseLeft;
        data.readFrames(sample, level, position, phase, 0, 1, interpolate);
        const float left = sample[0];
        float right = left;
        // When both channels would read the same point at the same level, the left sample is
        // reused and the second lookup saved.
        if (phaseRight != phaseLeft || stepRight != stepLeft || positionRight != positionLeft) {
            level[0] = levelPosition(cycle4 * stepRight, topLevel);
            position[0] = positionRight;
            phase[0] = phaseRight;
            data.readFrames(sample, level, position, phase, 0, 1, interpolate);
            right = sample[0];
        }
        out[2 * i] = left;
        out[2 * i + 1] = right;
        previousReadPhases[0] = phaseLeft;
        previousReadPhases[1] = phaseRight;
        // Advanced after the read, so a reset frame sounds at phase 0 exactly. Negative increments
        // also work, because frac wraps downward crossings.
        voicePhases[0] = frac(voicePhases[0] + incrementLeft);
        voicePhases[1] = frac(voicePhases[1] + incrementRight);
    }
}

template <bool ControlRate>
void WavetableOscillatorAtomProcessor::dispatchUnison(const Inputs& in, std::uint32_t frames, std::uint32_t shift,
                                                      double dt, float* out) noexcept
{
    // Turns the runtime voice count into a template argument, so that each loop has a fixed number
    // of voices. process has already dealt with a count of 1 and with counts out of range.
    switch (in.voiceCount) {
#define QUONTA_UNISON_CASE(n)                                                                                          \
    case n:                                                                                                            \
        processUnison<n, ControlRate>(in, frames, shift, dt, out);                                                     \
        break;
        QUONTA_UNISON_CASE(2)
        QUONTA_UNISON_CASE(3)
        QUONTA_UNISON_CASE(4)
        QUONTA_UNISON_CASE(5)
        QUONTA_UNISON_CASE(6)
        QUONTA_UNISON_CASE(7)
        QUONTA_UNISON_CASE(8)
        QUONTA_UNISON_CASE(9)
        QUONTA_UNISON_CASE(10)
        QUONTA_UNISON_CASE(11)
        QUONTA_UNISON_CASE(12)
        QUONTA_UNISON_CASE(13)
        QUONTA_UNISON_CASE(14)
        QUONTA_UNISON_CASE(15)
        QUONTA_UNISON_CASE(16)
#undef QUONTA_UNISON_CASE
    default:
        break;
    }
}

template <int N, bool ControlRate>
void WavetableOscillatorAtomProcessor::processUnison(const Inputs& in, std::uint32_t frames, std::uint32_t shift,
                                                     double dt, float* out) noexcept
{
    static_assert(N >= 2 && N <= kMaxVoices);
    // The detune factors, pan angles and gains used below belong to one voice count and one model,
    // so they have to be rebuilt before the first increment is computed.
    if (layoutVoiceCount != N || layoutUnisonModel != unisonModel) {
        updateUnisonLayout<N>(unisonModel);
    }
    // Rounds up to whole groups of eight lanes: 8 voices need 1 group and 9 need 2.
    constexpr int groups = (N + 7) / 8;
    const core::PlaybackWavetableData& data = *playbackData;
    const float cycle4 = 4.0f * data.cycleSizeAsFloat;
    const float topLevel = float(data.levelCount - 1);
    const bool interpolate = !disableIndexInterpolation;

    float increments[kMaxVoices];
    // One double-precision power of two per voice.
    auto computeIncrements = [&](std::uint32_t i) {
        // Without control rate the increments are computed once, from the first frame of the
        // inputs.
        const std::uint32_t fast = ControlRate ? i : 0;
        const std::uint32_t slow = ControlRate ? i >> shift : 0;
        const double pitch = in.pitch.left(slow);
        const double detune = in.detune.left(slow);
        const float hz = in.frequencyOffset.left(slow);
        const float hzRight = in.mirrorOffset ? -hz : hz;
        const float pmLeft = in.pitchModulation.left(fast);
        const float pmRight = in.pitchModulation.rightAt(fast);
        const float base = float(in.ratioOctaves + pitch / 12.0);
        for (int v = 0; v < N; ++v) {
            const float x = voicePanAngles[v];
            // Detune is in semitones and is scaled by the factor of each voice: with 0.2 a factor
            // of -1 lowers the voice by 0.2 semitones.
            const float o = base + float(detune * double(voiceDetuneFactors[v]) / 12.0);
            // The weight x is an angle from 0 to about 1.571, not a share from 0 to 1, so at the
            // right edge the left input enters with about -0.571.
            const float e = (1.0f - x) * (10.0f * pmLeft + o) + x * (10.0f * pmRight + o);
            const double f = 261.6255653 * in.trackingFactor * std::exp2(double(e)) + double(blend(hz, hzRight, x));
            increments[v] = float(dt * f);
        }
    };
    computeIncrements(0);

    alignas(32) float phase[groups][8] = {};
    alignas(32) float position[groups][8] = {};
    alignas(32) float level[groups][8] = {};
    alignas(32) float sample[groups][8] = {};
    for (std::uint32_t i = 0; i < frames; ++i) {
        // A reset on either side restarts all voices, since a unison voice does not belong to one
        // channel.
        if (in.reset.left(i) > 0.5f || in.reset.rightAt(i) > 0.5f) {
            std::fill_n(voicePhases, N, 0.0f);
            if constexpr (ControlRate) {
                computeIncrements(i);
            }
        } else if constexpr (ControlRate) {
            if (i != 0 && i % kControlInterval == 0) {
                computeIncrements(i);
            }
        }
        const float pmLeft = in.phaseModulation.left(i);
        const float pmRight = in.phaseModulation.rightAt(i);
        const float posLeft = in.position.left(i);
        const float posRight = in.position.rightAt(i);
        for (int v = 0; v < N; ++v) {
            const float x = voicePanAngles[v];
            const float phi = frac(voicePhases[v] + (1.0f - x) * pmLeft + x * pmRight);
            const float d = phaseStep(phi, previousReadPhases[v]);
            // Stored only after the step has been taken from the old value; the other order would
            // make each step 0 and leave the band unlimited.
            previousReadPhases[v] = phi;
            phase[v / 8][v % 8] = phi;
            position[v / 8][v % 8] = clampPosition(blend(posLeft, posRight, x));
            level[v / 8][v % 8] = levelPosition(cycle4 * d, topLevel);
        }
        for (int g = 0; g < groups; ++g) {
            // The first variant is 8 * g, so voice v reads variant v and, in data built with
            // spread, has phases of its own. The last group may be partial: 9 voices leave one
            // lane.
            data.readFrames(sample[g], level[g], position[g], phase[g], std::uint32_t(8 * g), std::min(8, N - 8 * g),
                            interpolate);
        }
        float left = 0.0f;
        float right = 0.0f;
        for (int v = 0; v < N; ++v) {
            // The samples of this frame are already read, so moving the phases here affects only
            // the next one.
            voicePhases[v] = frac(voicePhases[v] + increments[v]);
            left += sample[v / 8][v % 8] * voiceGains[v][0];
            right += sample[v / 8][v % 8] * voiceGains[v][1];
        }
        // Width scales the difference between the channels: 1 leaves left and right as mixed, 0
        // puts their mean on both sides, and values above 1 widen. With left 1, right 0 and width
        // 0.5 the outputs are 0.75 and 0.25.
        const float side = (left - right) * in.width.left(in.width.perFrame() ? i >> shift : 0);
        out[2 * i] = 0.5f * (left + right + side);
        out[2 * i + 1] = 0.5f * (left + right - side);
    }
}

template <int N>
void WavetableOscillatorAtomProcessor::updateUnisonLayout(std::int32_t model)
{
    // At least two voices are required, because the spacing below divides by N - 1.
    static_assert(N >= 2 && N <= kMaxVoices);
    layoutUnisonModel = model;
    layoutVoiceCount = N;
    if (model < 0 || model > 2) {
        base::core::abortWithMessage(base::core::String("Unreachable"),
                                     "tamso/engine/slave/src/main/model-cpp/oscillator/WavetableOscillatorAtom", 764);
    }
    static constexpr double primes[kMaxVoices] = {1, 2, 3, 5, 7, 11, 13, 17, 23, 29, 31, 37, 41, 43, 47, 53};
    const bool prime = model == 2;
    const bool pyramid = model == 1;
    const int h = N / 2;
    const float spacing = float(2.0 / double(N - 1));
    const float panStep = float(1.0 / double(N - 1));
    const double kN = double(N) * 0.74191337570647;
    double weights[N];
    double pans[N];
    double sum = 0.0;
    for (int j = 0; j < N; ++j) {
        // Distance to the nearer end of the row of voices, so weights and pan swaps are symmetric
        // around the middle.
        const int m = std::min(j, N - 1 - j);
        // Five voices spaced evenly get -1, -0.5, 0, 0.5 and 1. The prime model gives 1, 1/2, 1/3,
        // 1/5 and so on, so all its voices are detuned in the same direction.
        voiceDetuneFactors[j] = prime ? float(1.0 / primes[j]) : std::fma(float(j), spacing, -1.0f);
        // The outer voices are the quietest: for five voices the weights are about 0.08, 0.28,
        // 0.42, 0.28 and 0.08 before normalising.
        weights[j] = pyramid ? std::exp2(-kN / double(1 + m)) : 1.0;
        if (prime) {
            // The prime model alternates between hard right and hard left; with an odd count the
            // first voice goes to the middle.
            pans[j] = (N % 2 == 1 && j == 0) ? 0.5 : (j % 2 == 0 ? 1.0 : 0.0);
        } else {
            pans[j] = double(float(j) * panStep);
            // Swaps every other pair to the opposite side, so that detune does not simply run from
            // left to right. Five voices land at 1, 0.25, 0.5, 0.75 and 0.
            if ((h - m) % 2 == 0) {
                pans[j] = 1.0 - pans[j];
            }
        }
        sum += weights[j] * weights[j];
    }
    // Makes the squares of all gains add up to 2, so the overall power does not grow with the
    // number of voices. Four equal voices each get about 0.707 before panning.
    const double norm = std::sqrt(2.0) / std::sqrt(sum);
    for (int j = 0; j < N; ++j) {
        const double theta = pans[j] * 1.5707963267948966;
        const double a = norm * weights[j];
        // Cosine and sine of the same angle keep the power of a voice constant across the stereo
        // field; a centred voice has about 0.707 of its gain on each side.
        voiceGains[j][0] = float(a * std::cos(theta));
        voiceGains[j][1] = float(a * std::sin(theta));
        // The angle itself is kept, because processUnison uses it as the blend weight between the
        // left and right inputs.
        voicePanAngles[j] = float(theta);
    }
}

// The template is defined in this source file, so it is instantiated here for each voice count,
// which lets other sources link against it.
#define QUONTA_UNISON_LAYOUT(n) template void WavetableOscillatorAtomProcessor::updateUnisonLayout<n>(std::int32_t);
QUONTA_UNISON_LAYOUT(2)
QUONTA_UNISON_LAYOUT(3)
QUONTA_UNISON_LAYOUT(4)
QUONTA_UNISON_LAYOUT(5)
QUONTA_UNISON_LAYOUT(6)
QUONTA_UNISON_LAYOUT(7)
QUONTA_UNISON_LAYOUT(8)
QUONTA_UNISON_LAYOUT(9)
QUONTA_UNISON_LAYOUT(10)
QUONTA_UNISON_LAYOUT(11)
QUONTA_UNISON_LAYOUT(12)
QUONTA_UNISON_LAYOUT(13)
QUONTA_UNISON_LAYOUT(14)
QUONTA_UNISON_LAYOUT(15)
QUONTA_UNISON_LAYOUT(16)
#undef QUONTA_UNISON_LAYOUT

} // namespace tmo::common_atoms
