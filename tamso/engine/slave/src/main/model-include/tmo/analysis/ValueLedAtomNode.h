#pragma once

// ValueLedAtomNode: a light whose brightness follows a value (the value LED)
// or a gain reduction (the gain-change meter). On readout ticks it takes the
// first sample of voice 0's input, or, with two or more voices, the sum over
// the voices that the enclosing module marks active (unconnected voices are
// skipped), and writes it into the record's float32 when it moved by more
// than 0.002. Deactivation shows the idle value: 0 for the value LED, 1 for
// the gain-change meter.
//
// Made on the "Object Manager" thread; run on the audio thread.

#include <cstdint>
#include <vector>

#include "tmo/analysis/AnalysisAtomNode.h"

namespace tmo::core {

class ValueLedAtomNode : public SharedMemoryAnalysisAtomNode {
public:
    static constexpr uint32_t MAX_VOICES = 128;
    static constexpr uint32_t INPUT_PORT_TYPE = 0; // mono audio

    // The idle value follows the atom's class.
    explicit ValueLedAtomNode(EngineObject* atom);

    // Voice 0's input; chosen anew.
    void connectInport(engine::uint port, const engine::Outport* outport) override;
    // The voice's input (voices from the channel count); chosen anew.
    void connectVoiceInport(uint32_t port, uint32_t voice, const engine::Outport* outport) override;
    // One mono input, so that a device's graph wires it.
    uint32_t getInputPortCount() const override { return 1; }
    uint32_t getInputPortType(uint32_t index) const override
    {
        return index == 0 ? INPUT_PORT_TYPE : DEFAULT_PORT_TYPE;
    }
    // With two or more voices the module wires the input once per voice
    // (connectVoiceInport), as it does an atom's.
    bool hasVoiceInports() const override { return channelCount > 1; }
    // One input per voice (new ones unconnected); chosen anew. Up to 128
    // voices, without allocating.
    void setChannelCount(uint32_t count) override;
    bool hasMultipleChannels() const override { return inputs.size() >= 2; }
    void deactivate() override;

    float getIdleValue() const noexcept { return idleValue; }

protected:
    engine::ProcessableAndProcessFunc chooseReadoutProcessFunc(engine::ProcessableOptions* options) override;

private:
    void process(const engine::Context* context);

    std::vector<const engine::Outport*> inputs;
    float idleValue;
    float lastValue;
};

} // namespace tmo::core
