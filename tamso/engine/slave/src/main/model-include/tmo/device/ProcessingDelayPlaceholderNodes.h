#pragma once

// The nodes of the processing-delay placeholders: a signal passes through
// untouched (outport 0 forwards to what feeds inport 0), and the latency
// arriving on inport 1 as integer events is reported to the component,
// node-to-model message 0 with the frames, once per new event: a value
// carried into the block, or one outside 0 .. 65,535, is not reported.
// Without a latency input the node runs no routine at all.
//
// Threads: built on the model thread; connections and blocks on the audio
// thread, which only posts to the node manager's return queue.

#include <cstdint>

#include "engine/port/Outport.h"
#include "tmo/component/ComponentNode.h"

namespace tmo::core {
class NodeManager;
}

namespace tmo::common_atoms {

class ProcessingDelayPlaceholderComponentNode : public core::ComponentNode {
public:
    static constexpr uint32_t LATENCY_REPORT = 0;
    static constexpr uint32_t INT_EVENTS = 13;

    // 0: the signal's source, 1: the latency's; others are ignored.
    void connectInport(engine::uint port, const engine::Outport* outport) override;
    engine::Outport* getOutport(engine::uint port) override { return &output(); }
    engine::ProcessableAndProcessFunc chooseProcessFunc(engine::ProcessableOptions* options) override;
    uint32_t getInputPortCount() const override { return 2; }
    uint32_t getOutputPortCount() const override { return 1; }
    uint32_t getInputPortType(uint32_t index) const override;
    uint32_t getOutputPortType(uint32_t index) const override { return signalType; }
    void readLatency(const engine::Context* context);

    const engine::Outport* latencySource = nullptr;

protected:
    ProcessingDelayPlaceholderComponentNode(core::EngineObject* component, uint32_t signalType);
    virtual engine::Outport& output() noexcept = 0;
    // Where the output forwards while inport 0 is unconnected.
    virtual engine::Outport* nothing() const = 0;

private:
    uint32_t signalType;
    core::NodeManager* builtUnder;
};

// Two-channel audio through.
class AudioProcessingDelayPlaceholderComponentNode final : public ProcessingDelayPlaceholderComponentNode {
public:
    static constexpr uint32_t STEREO_AUDIO = 1;

    explicit AudioProcessingDelayPlaceholderComponentNode(core::EngineObject* component);

private:
    engine::Outport& output() noexcept override { return signal; }
    engine::Outport* nothing() const override;

    engine::ProxyAudioOutport signal;
};

// Notes through.
class NoteProcessingDelayPlaceholderComponentNode final : public ProcessingDelayPlaceholderComponentNode {
public:
    static constexpr uint32_t NOTE_EVENTS = 12;

    explicit NoteProcessingDelayPlaceholderComponentNode(core::EngineObject* component);

private:
    engine::Outport& output() noexcept override { return signal; }
    engine::Outport* nothing() const override;

    engine::ProxyEventOutport signal;
};

} // namespace tmo::common_atoms
