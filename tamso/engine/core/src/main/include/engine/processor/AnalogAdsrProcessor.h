#pragma once
// engine::AnalogAdsrProcessor — the attack-decay-sustain-release envelope that behaves like a capacitor
// circuit: every stage is an exponential approach; the attack aims at 1.5 and hands over to the decay one frame
// after the envelope passed 1.0; the stage times are audio-rate inputs.
//
// Per frame, with U the previous sample and a, d, r the stage coefficients e^(6 - 8 p) / rate:
//   new = U + max(0, attackTarget - U) a + min(0, decayTarget - U) d + min(0, releaseTarget - U) r
// (three multiply-adds in this order, fused where the build fuses). Gate closed: targets (0, 1.5, 0); gate
// open in decay: (0, sustain^2, 1.5); gate open in attack: (1.5, 1.5, 1.5).
//
// Ports (from the layout): inport 0 gate events (8 bytes, byte 4 nonzero opens), inports 1 .. 4 attack, decay,
// sustain, release (audio), outport 0 the envelope (mono audio), outport 1 active flag (boolean events).
// Threads: built by the analog ADSR atom's factory on the model side; run on the audio thread.

#include "engine/core/DynamicPortsProcessor.h"
#include "engine/vector/AudioBuffer.h"

#include <cstdint>

namespace engine {

class AnalogAdsrProcessor : public DynamicPortsProcessor {
public:
    // Ports from the layout, the processing rate from its oversampling, scratch buffers of one chunk, and one
    // "inactive" event at time 0 on outport 1. Not real-time; throws BadAllocation.
    AnalogAdsrProcessor(const PortLayout* layout, const ProcessorCreationArgument* argument);

    ProcessableAndProcessFunc chooseProcessFunc(ProcessableOptions* options) override;
    // Restarts from silence; sends "inactive" when "active" was the last thing sent.
    void deactivate() override;

    // Audio thread; never allocates except when outport 1's event buffer doubles.
    void processBlock(const Context* context);

    float* output = nullptr;
    std::uint32_t rate = 0;
    float gate = 0.0f;
    float level = 0.0f;
    float previousLevel = 0.0f;
    bool decaying = false;
    bool activeSent = false;

private:
    AudioBufferPtr attack, decay, release, sustain, gateSignal;
};

} // namespace engine
