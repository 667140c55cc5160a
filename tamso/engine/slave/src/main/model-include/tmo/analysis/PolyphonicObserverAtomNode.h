#pragma once

// PolyphonicObserverAtomNode: shows per-voice values of a polyphonic signal
// (1 to 3 dimensions per voice) for the voices that sound. Record: int32
// count of voices written, then float32 values, voice slot k and dimension d
// at index 1 + 3k + d. With fewer than two channels it shows voice 0 (count
// 1); otherwise each voice that the enclosing module marks active, in voice
// order, at most 128 (count 0 when the module has no voices). Unconnected
// inputs show 0. While nobody looks the count is 0.
//
// The node embeds its shared-memory helper's node (message 0 arrives from it
// as message 0). Made on the "Object Manager" thread; run on the audio thread.

#include <cstdint>

#include "tmo/component/AtomNode.h"
#include "tmo/analysis/EngineAnalysisHelperNode.h"

namespace tmo::core {

class PolyphonicObserverAtomNode : public AbstractAtomNode {
public:
    static constexpr uint32_t MAX_VOICES = 128;
    static constexpr uint32_t MAX_DIMENSIONS = 3;

    // `dimensions` is clamped to 1..3.
    PolyphonicObserverAtomNode(EngineObject* atom, EngineObject* helper, int32_t dimensions);
    ~PolyphonicObserverAtomNode() override;

    // Inport i (i <= 2) of voice 0.
    void connectInport(engine::uint port, const engine::Outport* outport) override;
    // Inport i (i <= 2) of `voice` (<= 127); others ignored.
    void connectVoiceInport(uint32_t port, uint32_t voice, const engine::Outport* outport) override;
    // One mono input per dimension: the observer has no processors whose
    // layout would answer them, and a device's graph wires only the inports
    // a node answers.
    uint32_t getInputPortCount() const override { return dimensions; }
    uint32_t getInputPortType(uint32_t index) const override { return index < dimensions ? 0 : DEFAULT_PORT_TYPE; }
    // 0 (bool, from the helper node): looking or not, the process function
    // chosen anew; every
    // message then goes on to the atom node.
    void processMessage(engine::uint messageId, const engine::Arguments* arguments) override;
    engine::ProcessableAndProcessFunc chooseProcessFunc(engine::ProcessableOptions* options) override;

    EngineSharedMemoryHelperNode* getHelperNode() noexcept { return &helper; }

private:
    void process(const engine::Context* context);

    EngineSharedMemoryHelperNode helper;
    EngineObject* helperObject;
    uint32_t dimensions;
    const engine::Outport* inputs[MAX_VOICES][MAX_DIMENSIONS] = {};
};

} // namespace tmo::core
