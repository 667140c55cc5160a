#include "tmo/oscillator/PhaseModulationAtomProcessors.h"

#include <algorithm>
#include <cmath>
#include <vector>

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

constexpr float SILENCE = 1.1920929e-7f; // 2^-23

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
    for (std::uint32_t i = 0; i < 9; ++i) {
        inputs[i] = inportAt<engine::AudioInport>(*this, i);
    }
    for (std::uint32_t k = 0; k < OPERATORS; ++k) {
        outputs[k] = outportAt<engine::AudioOutport>(*this, k);
    }
    if (auto* atom = dynamic_cast<const PhasemodOscillatorBankAtomBase*>(layout != nullptr ? layout->atom : nullptr)) {
        const std::vector<float>& values = atom->getOperatorMatrix();
        for (std::uint32_t i = 0; i < ROWS * OPERATORS && i < values.size(); ++i) {
            matrix[i / OPERATORS][i % OPERATORS] = values[i] * MATRIX_SCALE;
        }
    }
}

engine::ProcessableAndProcessFunc PhasemodOscillatorBankAtomProcessor::chooseProcessFunc(engine::ProcessableOptions*)
{
    for (engine::AudioOutport* port : outputs) {
        if (port == nullptr || port->getBuffer() == nullptr) {
            return {};
        }
    }
    return engine::ProcessableAndProcessFunc::of(this, &PhasemodOscillatorBankAtomProcessor::process);
}

void PhasemodOscillatorBankAtomProcessor::processMessage(engine::uint id, const engine::Arguments* arguments)
{
    if (id != 0 || arguments == nullptr || arguments->count < 5) {
        return;
    }
    const std::int32_t row = arguments->getInt(0);
    if (row < 0 || row >= std::int32_t(ROWS)) {
        return;
    }
    for (std::uint32_t k = 0; k < OPERATORS; ++k) {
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
        frames = std::min(frames, expand(buffer, context->chunkLength));
        out[k] = buffer->samples();
        channels[k] = buffer->channels;
    }
    const Signal external(audioOf(inputs[0]));
    const Signal frequency[OPERATORS] = {Signal(audioOf(inputs[1])), Signal(audioOf(inputs[3])),
                                         Signal(audioOf(inputs[5])), Signal(audioOf(inputs[7]))};
    const Signal level[OPERATORS] = {Signal(audioOf(inputs[2])), Signal(audioOf(inputs[4])),
                                     Signal(audioOf(inputs[6])), Signal(audioOf(inputs[8]))};
    const float step = float(context->inverseSampleRate);
    for (std::uint32_t i = 0; i < frames; ++i) {
        const float x = external[i];
        float y[OPERATORS];
        for (std::uint32_t k = 0; k < OPERATORS; ++k) {
            float p = phases[k] + frequency[k][i] * step;
            p -= std::floor(p);
            phases[k] = p;
            float q = p + modulators[0] * matrix[0][k] + modulators[1] * matrix[1][k] + modulators[2] * matrix[2][k] +
                      modulators[3] * matrix[3][k] + x * matrix[4][k];
            q -= std::trunc(q + std::copysign(0.49999997f, q));
            y[k] = parabolicSine(q);
        }
        for (std::uint32_t k = 0; k < OPERATORS; ++k) {
            for (std::uint32_t c = 0; c < channels[k]; ++c) {
                out[k][std::size_t(i) * channels[k] + c] = y[k];
            }
            modulators[k] = y[k] * level[k][i];
        }
    }
}

// ---- SineResonatorAtomProcessor ----

SineResonatorAtomProcessor::SineResonatorAtomProcessor(const engine::PortLayout* layout,
                                                       const engine::ProcessorCreationArgument*)
    : output(engine::defaultOutportCapacity(layout != nullptr ? layout->oversampling : nullptr),
             [layout] {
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
        if (countdown == 0) {
            countdown = 8;
            const float d = pitches[j];
            if (d != lastFrequency) {
                const float f = exponentialPitch ? 440.0f * std::exp2(d * 0.083333336f - 5.75f) : d;
                increment = step * f;
                lastFrequency = d;
            }
            const float t = decays[j];
            if (t != lastDecay) {
                // Zero, negative or NaN: silent at once (a factor above 1 would grow without bound).
                const double decayFrames = double(t) * rate;
                decayFactor = decayFrames > 0.0 ? float(std::exp2(-6.643856189774724 / decayFrames)) : 0.0f;
                lastDecay = t;
            }
        }
        --countdown;
        if (next < count && triggers->timeAt(next) < std::int32_t(j * 256)) {
            amplitude = triggers->event<engine::FloatEvent>(next).value;
            phase = 0.75f;
            ++next;
        }
        phase = fraction(phase + increment);
        const float b = 2.0f * fraction(phase) - 1.0f;
        const float v = -4.0f * amplitude * (b * std::fabs(b) - b);
        for (std::uint32_t c = 0; c < channels; ++c) {
            samples[std::size_t(j) * channels + c] = v;
        }
        amplitude *= decayFactor;
    }
    for (; next < count; ++next) {
        amplitude = triggers->event<engine::FloatEvent>(next).value;
        phase = 0.75f;
    }
}

} // namespace tmo::common_atoms
