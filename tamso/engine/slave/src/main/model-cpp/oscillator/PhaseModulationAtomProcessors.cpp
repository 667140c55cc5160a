/*
 * Renders two audio generators: four operators that phase-modulate one another through a matrix of
 * five rows, and a decaying tone that trigger events restart. Both shape their sine from a
 * parabola instead of calling a sine function. The constructors take ports and starting settings
 * from the layout, and messages change the settings later. A process function is handed out just
 * when the output buffers exist, because the process methods use them unchecked. Phases, feedback
 * and amplitude are members, so the sound runs on across block borders.
 */
#include "tmo/oscillator/PhaseModulationAtomProcessors.h"

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "dsp/MultiplyAdd.h"
#include "engine/core/Arguments.h"
#include "engine/core/Context.h"
#include "engine/core/DynamicPortsProcessor.h"
#include "engine/core/PortLayout.h"
#include "engine/event/EventBuffer.h"
#include "engine/event/Events.h"
#include "engine/port/PortType.h"
#include "engine/vector/AudioBuffer.h"
#include "tmo/common_atoms/PhasemodOscillatorBankAtomBase.h"
#include "tmo/common_atoms/SineResonatorAtomBase.h"
#include "tmo/component/AtomPortAccess.h"

namespace tmo::common_atoms {

using namespace core::atom_ports;

namespace {

// About -138 dB: a tone whose amplitude has fallen below this counts as finished.
constexpr float SILENCE = 1.1920929e-7f; // 2^-23

// Wraps negative numbers upward as well: -0.25 gives 0.75. A tiny negative x can round up to
// exactly 1.0.
float fraction(float x) noexcept
{
    return x - std::floor(x);
}

} // namespace

// ---- PhasemodOscillatorBankAtomProcessor ----

PhasemodOscillatorBankAtomProcessor::PhasemodOscillatorBankAtomProcessor(const engine::PortLayout* layout,
                                                                         const engine::ProcessorCreationArgument* argument)
    : DynamicPortsAtomProcessor(layout)
{
    configurePorts(layout, argument);
    // Input 0 modulates all operators from outside; inputs 1 to 8 alternate between the frequency
    // and the level of operators 0 to 3.
    for (std::uint32_t i = 0; i < 9; ++i) {
        inputs[i] = inportAt<engine::AudioInport>(*this, i);
    }
    for (std::uint32_t k = 0; k < OPERATORS; ++k) {
        outputs[k] = outportAt<engine::AudioOutport>(*this, k);
    }
    if (auto* atom = dynamic_cast<const PhasemodOscillatorBankAtomBase*>(layout != nullptr ? layout->atom : nullptr)) {
        const std::vector<float>& values = atom->getOperatorMatrix();
        // The list is row by row, so value 6 lands in row 1, column 2. A list that is too short
        // leaves the remaining entries as they were initialised, and extra values are ignored.
        for (std::uint32_t i = 0; i < ROWS * OPERATORS && i < values.size(); ++i) {
            matrix[i / OPERATORS][i % OPERATORS] = values[i] * MATRIX_SCALE;
        }
    }
}

engine::ProcessableAndProcessFunc PhasemodOscillatorBankAtomProcessor::chooseProcessFunc(engine::ProcessableOptions*)
{
    // One missing output is enough to refuse, since process dereferences all four ports and their
    // buffers.
    for (engine::AudioOutport* port : outputs) {
        if (port == nullptr || port->getBuffer() == nullptr) {
            return {};
        }
    }
    return engine::ProcessableAndProcessFunc::of(this, &PhasemodOscillatorBankAtomProcessor::process);
}

void PhasemodOscillatorBankAtomProcessor::processMessage(engine::uint id, const engine::Arguments* arguments)
{
    // A message carries a row number and then that row's four weights, hence the five arguments.
    // It replaces one whole row and leaves the others alone.
    if (id != 0 || arguments == nullptr || arguments->count < 5) {
        return;
    }
    const std::int32_t row = arguments->getInt(0);
    if (row < 0 || row >= std::int32_t(ROWS)) {
        return;
    }
    for (std::uint32_t k = 0; k < OPERATORS; ++k) {
        // Scaled in the same way as in the constructor, so message senders pass unscaled weights.
        matrix[row][k] = arguments->getFloat(k + 1) * MATRIX_SCALE;
    }
}

void PhasemodOscillatorBankAtomProcessor::process(const engine::Context* context)
{
    std::uint32_t frames = context->chunkLength;
    float* out[OPERATORS];
    std::uint32_t channels[OPERATORS];
    for (std::uint32_t k = 0; k < OPERATORS; ++k) {
        engine::AudioBuffer* buffer = outputs[k]->getBuffer();
        // The smallest result over the four outputs limits the block, so that one loop can write
        // them all.
        frames = std::min(frames, expand(buffer, context->chunkLength));
        out[k] = buffer->samples();
        channels[k] = buffer->channels;
    }
    const Signal external(audioOf(inputs[0]));
    const Signal frequency[OPERATORS] = {Signal(audioOf(inputs[1])), Signal(audioOf(inputs[3])),
                                         Signal(audioOf(inputs[5])), Signal(audioOf(inputs[7]))};
    const Signal level[OPERATORS] = {Signal(audioOf(inputs[2])), Signal(audioOf(inputs[4])),
                                     Signal(audioOf(inputs[6])), Signal(audioOf(inputs[8]))};
    // The four operators are the four lanes of one vector throughout.
    const __m128 step = _mm_set1_ps(float(context->inverseSampleRate));
    // Row j holds how strongly source j shifts each operator, one destination per lane; row 4
    // belongs to the external input.
    const __m128 rows[ROWS] = {_mm_loadu_ps(matrix[0]), _mm_loadu_ps(matrix[1]), _mm_loadu_ps(matrix[2]),
                               _mm_loadu_ps(matrix[3]), _mm_loadu_ps(matrix[4])};
    const __m128 signBit = _mm_set1_ps(-0.0f);
    // The largest float below 0.5. With 0.5 itself, an input of 0.49999997 would round up to 1 in
    // the addition and give the wrong integer.
    const __m128 belowHalf = _mm_set1_ps(0.49999997f);
    const __m128 eight = _mm_set1_ps(8.0f);
    const __m128 sixteen = _mm_set1_ps(16.0f);
    // Phases and last outputs live in registers during the loop and must be stored back after it,
    // or the next block would start with a click.
    __m128 p = _mm_loadu_ps(phases);
    __m128 m = _mm_loadu_ps(modulators);
    alignas(16) float y[OPERATORS];
    for (std::uint32_t i = 0; i < frames; ++i) {
        const __m128 f = _mm_setr_ps(frequency[0][i], frequency[1][i], frequency[2][i], frequency[3][i]);
        const __m128 l = _mm_setr_ps(level[0][i], level[1][i], level[2][i], level[3][i]);
        // The phase step is rounded before it is added at every level, so
        // that long runs accumulate as a plain float phase does.
        p = _mm_add_ps(p, _mm_mul_ps(f, step));
        // Keeps p between 0 and 1 so that float precision does not fade over time. Modulation is
        // added to the copy q alone and so shifts the phase without accumulating in it.
        p = _mm_sub_ps(p, _mm_floor_ps(p));
        // The matrix product: operator j's previous value times row j, then the input times row 4.
        __m128 q = p;
        // The shuffle spreads one operator's value over all lanes. Because m still holds the
        // previous frame, each operator can modulate any other and itself, with one frame of delay
        // and no order of evaluation among them.
        q = dsp::mulAdd(_mm_shuffle_ps(m, m, 0x00), rows[0], q);
        q = dsp::mulAdd(_mm_shuffle_ps(m, m, 0x55), rows[1], q);
        q = dsp::mulAdd(_mm_shuffle_ps(m, m, 0xAA), rows[2], q);
        q = dsp::mulAdd(_mm_shuffle_ps(m, m, 0xFF), rows[3], q);
        q = dsp::mulAdd(_mm_set1_ps(external[i]), rows[4], q);
        // Nearest integer, halves away from zero, taken off: q in [-0.5, 0.5].
        const __m128 halfAway = _mm_add_ps(q, _mm_or_ps(_mm_and_ps(q, signBit), belowHalf));
        const __m128 nearest = _mm_round_ps(halfAway, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
        q = _mm_sub_ps(q, nearest);
        const __m128 magnitude = _mm_andnot_ps(signBit, q);
        // The parabola 8q - 16q|q| stands in for the sine: q = 0.25 gives 2 - 1 = 1, q = 0.5 gives
        // 4 - 4 = 0, and q = -0.25 gives -1.
        const __m128 v = _mm_sub_ps(_mm_mul_ps(eight, q), _mm_mul_ps(_mm_mul_ps(sixteen, q), magnitude));
        // The level scales just what an operator feeds into the matrix on the next frame; the
        // outputs receive v at full scale.
        m = _mm_mul_ps(v, l);
        _mm_store_ps(y, v);
        for (std::uint32_t k = 0; k < OPERATORS; ++k) {
            for (std::uint32_t c = 0; c < channels[k]; ++c) {
                out[k][std::size_t(i) * channels[k] + c] = y[k];
            }
        }
    }
    _mm_storeu_ps(phases, p);
    _mm_storeu_ps(modulators, m);
}

// ---- SineResonatorAtomProcessor ----

SineResonatorAtomProcessor::SineResonatorAtomProcessor(const engine::PortLayout* layout,
                                                       const engine::ProcessorCreationArgument*)
    : output(engine::defaultOutportCapacity(layout != nullptr ? layout->oversampling : nullptr),
             [layout] {
                 // The output is built in the initialiser list, so its channel count must be known
                 // here. No layout, no output type or a count of zero falls back to one channel.
                 const std::uint32_t channels = layout != nullptr && !layout->outportTypes.empty()
                                                    ? engine::port_type::audioChannels(layout->outportTypes[0])
                                                    : 0;
                 return channels != 0 ? channels : 1u;
             }())
{
    setPorts({&trigger, &frequency, &decayTime}, {&output});
    if (auto* atom = dynamic_cast<const SineResonatorAtomBase*>(layout != nullptr ? layout->atom : nullptr)) {
        exponentialPitch = atom->getIsFreqExponentialPitch();
    }
}

// Drops the ringing tone, so that the next activation starts silent until a trigger arrives.
void SineResonatorAtomProcessor::deactivate()
{
    FixedPortsProcessor::deactivate();
    phase = 0.0f;
    amplitude = 0.0f;
}

engine::ProcessableAndProcessFunc SineResonatorAtomProcessor::chooseProcessFunc(engine::ProcessableOptions*)
{
    return output.getBuffer() != nullptr
               ? engine::ProcessableAndProcessFunc::of(this, &SineResonatorAtomProcessor::process)
               : engine::ProcessableAndProcessFunc{};
}

void SineResonatorAtomProcessor::processMessage(engine::uint id, const engine::Arguments* arguments)
{
    if (id == 0 && arguments != nullptr && arguments->count > 0) {
        exponentialPitch = arguments->getBool(0);
    }
}

void SineResonatorAtomProcessor::process(const engine::Context* context)
{
    engine::AudioBuffer* out = output.getBuffer();
    const engine::EventBufferBase* triggers = eventsOf(&trigger);
    // A faded tone without new events needs no rendering. Clearing the amplitude also stops it
    // from shrinking on into denormal numbers.
    if (!hasEvents(triggers) && amplitude < SILENCE) {
        amplitude = 0.0f;
        setConstant(out, 0.0f);
        return;
    }
    const std::uint32_t frames = expand(out, context->chunkLength);
    const Signal pitches(audioOf(&frequency)), decays(audioOf(&decayTime));
    const double rate = context->sampleRate;
    const float step = float(context->inverseSampleRate);
    const std::uint32_t count = triggers != nullptr ? triggers->count : 0;
    std::uint32_t next = 0;
    const std::uint32_t channels = out->channels;
    float* samples = out->samples();
    for (std::uint32_t j = 0; j < frames; ++j) {
        // Pitch and decay are read every eighth frame and converted just on a change, which saves
        // the exponentials. The countdown is a member, so the spacing holds across blocks of any
        // length.
        if (countdown == 0) {
            countdown = 8;
            const float d = pitches[j];
            if (d != lastFrequency) {
                // In exponential mode the input counts semitones: 69 gives 440 * 2^(5.75 - 5.75) =
                // 440 Hz, and 81 gives 880 Hz.
                const float f = exponentialPitch ? 440.0f * std::exp2(d * 0.083333336f - 5.75f) : d;
                increment = step * f;
                lastFrequency = d;
            }
            const float t = decays[j];
            if (t != lastDecay) {
                // Zero, negative or NaN: silent at once (a factor above 1 would grow without bound).
                const double decayFrames = double(t) * rate;
                // The constant is log2(0.01), so the amplitude falls to one hundredth within the
                // decay time. For 0.5 s at 48000 Hz that is 24000 frames and a factor of about
                // 0.999808.
                decayFactor = decayFrames > 0.0 ? float(std::exp2(-6.643856189774724 / decayFrames)) : 0.0f;
                lastDecay = t;
            }
        }
        --countdown;
        // Event times count in 1/256 frame: an event at 300 is taken at frame 2, where 512 is the
        // first multiple above it. At most one event is taken per frame, so simultaneous ones
        // follow on successive frames.
        if (next < count && triggers->timeAt(next) < std::int32_t(j * 256)) {
            amplitude = triggers->event<engine::FloatEvent>(next).value;
            // A phase of 0.75 makes b = 0.5 and v equal to the amplitude, so a restarted tone
            // begins near its positive crest.
            phase = 0.75f;
            ++next;
        }
        phase = fraction(phase + increment);
        const float b = 2.0f * fraction(phase) - 1.0f;
        // With b from -1 to 1 this is a parabolic sine: b = 0.5 gives +amplitude, b = -0.5 gives
        // -amplitude, and b = 0 gives 0.
        const float v = -4.0f * amplitude * (b * std::fabs(b) - b);
        for (std::uint32_t c = 0; c < channels; ++c) {
            samples[std::size_t(j) * channels + c] = v;
        }
        amplitude *= decayFactor;
    }
    // Events too late for the last frame's test still count: the last of them sets the state from
    // which the next block starts. In a block of 64 frames this concerns times from 63 * 256 on.
    for (; next < count; ++next) {
        amplitude = triggers->event<engine::FloatEvent>(next).value;
        phase = 0.75f;
    }
}

} // namespace tmo::common_atoms
