/*
 * Shapes a gate signal into an attack, decay, sustain and release envelope, and sends an event
 * stream telling whether the envelope is active. For each block, the stage inputs become per-frame
 * coefficients, the gate events become one gate value per frame, and a recursive loop then moves
 * the level towards the target of the current stage. The level, the gate, the decay state and the
 * last flag sent carry over between blocks until deactivate clears them. processBlock relies on
 * the port checks made in chooseProcessFunc.
 */
#include "engine/processor/AnalogAdsrProcessor.h"

#include "engine/core/Context.h"
#include "engine/core/Engine.h"
#include "engine/event/EventBuffer.h"
#include "engine/port/Inport.h"
#include "engine/port/Outport.h"

#include "vector/kernel/Simd.h"

#include <algorithm>
#include <cmath>

namespace engine {

namespace {

// Serves both as the open gate value and as the attack target. Aiming at 1.5 lets the level cross
// 1.0, where decay takes over, after about 1.1 time constants (ln 3); aiming at 1.0 it would only
// creep closer.
constexpr float kOpen = 1.5f;
// At or below this level, a released envelope counts as finished.
constexpr float kSilence = 1e-5f;

std::uint32_t processingRate(const PortLayout* layout) {
    Engine* engine = Engine::instance;
    if (!engine)
        return 0;
    const auto rate = std::uint32_t(std::nearbyint(engine->_context->sampleRate));
    return layout->oversampling ? getOversampledSampleRate(rate, layout->oversampling) : rate;
}

// exp(6 - ln(rate) - 8 p) = e^(6 - 8p) / rate.
void stageCoefficients(AudioBuffer& k, const AudioBuffer& p, float logRate, uint n) noexcept {
    // At 48000 Hz, p = 0 gives about 0.0084 per frame, a time constant near 2.5 ms; p = 1 gives
    // about 0.0000028, or some 7.4 s.
    k.multiplyTo(p, -8.0f, n);
    k.add(6.0f - logRate, n);
    k.exp(0, n);
}

// An unconnected stage input reads as zero.
const AudioBuffer& bufferOf(const Inport* port) noexcept {
    return port->isConnected() ? *static_cast<const AudioInport*>(port)->getBuffer()
                               : *AudioOutport::getZeroOutport(1)->getBuffer();
}

} // namespace

AnalogAdsrProcessor::AnalogAdsrProcessor(const PortLayout* layout, const ProcessorCreationArgument* argument)
    : rate(processingRate(layout)) {
    const uint capacity = std::max<uint>(1, defaultOutportCapacity(layout->oversampling));
    for (AudioBufferPtr* buffer : {&attack, &decay, &release, &sustain, &gateSignal})
        buffer->reset(AudioBuffer::create(capacity, 1));
    configurePorts(layout, argument);
    // The flag stream starts with an explicit false. This must follow configurePorts, because it
    // looks at the outports.
    if (auto* flags = outports.size() > 1 ? dynamic_cast<EventOutport*>(outports[1]) : nullptr; flags && flags->getBuffer())
        flags->getBuffer()->append(BoolEvent{0, false});
}

// These checks are what make the unchecked casts in processBlock valid. Input 0 is the gate, 1
// attack, 2 decay, 3 sustain and 4 release; output 0 is the envelope and 1 the active flag.
ProcessableAndProcessFunc AnalogAdsrProcessor::chooseProcessFunc(ProcessableOptions*) {
    // The layout is the peer's: without the ports the routine reads, nothing runs.
    bool shaped = inports.size() >= 5 && outports.size() >= 2 &&
                  (dynamic_cast<EventInport*>(inports[0]) || dynamic_cast<DiscreteParameterInport*>(inports[0]));
    for (uint i = 1; shaped && i < 5; ++i)
        shaped = dynamic_cast<AudioInport*>(inports[i]) != nullptr;
    if (shaped) {
        auto* envelope = dynamic_cast<AudioOutport*>(outports[0]);
        auto* flags = dynamic_cast<EventOutport*>(outports[1]);
        shaped = envelope && envelope->getBuffer() && flags && flags->getBuffer();
    }
    return shaped ? ProcessableAndProcessFunc::of(this, &AnalogAdsrProcessor::processBlock) : ProcessableAndProcessFunc{};
}

void AnalogAdsrProcessor::deactivate() {
    DynamicPortsProcessor::deactivate();
    gate = level = previousLevel = 0.0f;
    decaying = false;
    // If the last flag sent was true, a closing false is sent so that readers do not see the
    // envelope as active for good.
    if (activeSent) {
        auto* flags = static_cast<EventOutport*>(outports[1]);
        flags->carryOverLastEvent();
        flags->getBuffer()->append(BoolEvent{0, false});
        activeSent = false;
    }
}

void AnalogAdsrProcessor::processBlock(const Context* context) {
    using simd::fusedMulAdd;
    const uint n = context->chunkLength;
    AudioBuffer& envelope = *static_cast<AudioOutport*>(outports[0])->getBuffer();
    envelope.layout = envelope.channels;
    output = envelope.samples();
    auto* flagPort = static_cast<EventOutport*>(outports[1]);
    // Reduces the stream to its last flag before this block appends its own.
    flagPort->carryOverLastEvent();
    EventBufferBase* flags = flagPort->getBuffer();

    const float logRate = std::log(float(rate));
    stageCoefficients(*attack, bufferOf(inports[1]), logRate, n);
    stageCoefficients(*decay, bufferOf(inports[2]), logRate, n);
    stageCoefficients(*release, bufferOf(inports[4]), logRate, n);
    const AudioBuffer& sustainIn = bufferOf(inports[3]);
    // The channel count is a template argument, so each supported count needs its own case.
    switch (sustainIn.channels) {
    case 1: sustain->powerOfTo<1>(sustainIn, 2, n); break;
    case 2: sustain->powerOfTo<2>(sustainIn, 2, n); break;
    case 4: sustain->powerOfTo<4>(sustainIn, 2, n); break;
    case 8: sustain->powerOfTo<8>(sustainIn, 2, n); break;
    default: break;
    }
    const uint sustainStride = sustain->layout; // the sustain input's first channel per frame

    // The gate per frame: the first event of a frame sets it, later ones in the frame only update `gate`.
    float* gates = gateSignal->samples();
    // Event and discrete-parameter inports resolve their buffer alike.
    const Outport* gateSource = inports[0]->outport;
    const auto* events = gateSource ? static_cast<const EventBufferBase*>(gateSource->resolveBuffer()) : nullptr;
    const std::uint32_t count = events ? events->count : 0;
    std::uint32_t next = 0;
    for (uint f = 0; f < n; ++f) {
        bool first = true;
        gates[f] = gate;
        while (next < count) {
            const std::int32_t time = events->timeAt(next);
            // Times count 256 steps per frame, so time 600 falls in frame 2. A negative time, as
            // on an event from before the block, applies at frame 0.
            const std::int64_t frame = time < 0 ? 0 : time >> 8;
            if (frame > f)
                break;
            gate = std::to_integer<std::uint8_t>(events->at(next)[4]) != 0 ? kOpen : 0.0f;
            // Keeping the first event lets an off and on within one frame show as a closed gate
            // for that frame; the next frame is open again, so the envelope restarts its attack.
            if (first)
                gates[f] = gate;
            first = false;
            ++next;
        }
    }

    const float *a = attack->samples(), *d = decay->samples(), *r = release->samples(), *s = sustain->samples();
    const uint as = attack->layout, ds = decay->layout, rs = release->layout;
    float u = level, p = previousLevel;
    for (uint f = 0; f < n; ++f) {
        float attackTarget = kOpen, decayTarget = kOpen, releaseTarget = kOpen;
        bool inDecay = false;
        // An exact comparison works because gates holds only kOpen or 0.
        if (gates[f] != kOpen) {
            attackTarget = 0.0f;
            releaseTarget = 0.0f;
            decaying = false;
        } else if (decaying || p > 1.0f) {
            attackTarget = 0.0f;
            decayTarget = s[f * sustainStride];
            decaying = inDecay = true;
        }
        // The attack term can only raise the level, the other two only lower it. With the targets
        // set above and a level from 0 to 1.5, at most one term is not zero. In attack, u = 0.5
        // and a coefficient of 0.01 give 0.51; in decay, u = 1.0, sustain 0.25 and 0.01 give
        // 0.9925. A sustain above the current level does not pull it up.
        float v = fusedMulAdd(std::max(0.0f, attackTarget - u), a[f * as], u);
        v = fusedMulAdd(std::min(0.0f, decayTarget - u), d[f * ds], v);
        v = fusedMulAdd(std::min(0.0f, releaseTarget - u), r[f * rs], v);
        output[f] = v;
        p = u;
        u = v;

        bool send = false, value = false;
        // During decay the flag stays true even if a zero sustain has brought the level down to
        // silence.
        if (inDecay) {
            send = !activeSent;
            value = true;
        } else if (activeSent) {
            // gate holds the state after the last event handled in this block, so a gate that is
            // open at its end keeps the flag from dropping.
            send = v <= kSilence && gate == 0.0f;
            value = false;
        } else {
            send = v > kSilence || gate > 0.0f;
            value = true;
        }
        if (send) {
            flags->append(BoolEvent{frameToTime(std::int32_t(f)), value});
            // Remembers the last value sent, so only changes reach the stream.
            activeSent = value;
        }
    }
    // Both levels are kept, so the test for decay also works across the block boundary.
    level = u;
    previousLevel = p;
}

} // namespace engine
