#pragma once

// MidiParameterContainerNode: a track's MIDI parameters (controllers, pitch
// bend and the like as automatable parameters). Its parameter nodes (kind-0
// children) write the note events they generate into the container's
// collection buffer while they run; the container sorts them, queues them
// (their times may lie beyond the block) and merges what falls due into its
// output together with the track's notes from inport 0.
//
// The pending queue holds 16,383 events; the newest event that finds it full
// is dropped and counted (`getDroppedEvents`).
//
// Made on the "Object Manager" thread; children edits and the block on the
// audio thread.

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/event/Events.h"
#include "engine/port/Outport.h"
#include "tmo/component/ComponentNode.h"
#include "tmo/control/MidiParameterEventTarget.h"

namespace engine {
struct Context;
}

namespace tmo::core {

class MidiParameterContainerNode : public ComponentNode, public MidiParameterEventTarget {
public:
    static constexpr uint32_t PARAMETERS_KIND = 0;
    static constexpr uint16_t BUFFER_CAPACITY = 1024;
    static constexpr int32_t QUEUE_SLOTS = 16384;

    // Throws std::bad_alloc.
    explicit MidiParameterContainerNode(EngineObject* container);
    ~MidiParameterContainerNode() override;

    // Inport 0: the track's notes.
    void connectInport(engine::uint port, const engine::Outport* outport) override;
    engine::Outport* getOutport(engine::uint port) override { return port == 0 ? &output : nullptr; }

    void addChildNode(uint32_t kind, EngineObjectNode* child, std::size_t index) override;
    void removeChildNode(uint32_t kind, EngineObjectNode* child, std::size_t index) override;
    void clearChildNodes(uint32_t kind) override;
    void invalidateProcessFunc(engine::Processable* changedChild) override { childrenChanged = true; }
    void activate() override;
    void deactivate() override;
    engine::ProcessableAndProcessFunc chooseProcessFunc(engine::ProcessableOptions* options) override;

    // Audio thread; allocates nothing.
    void process(const engine::Context* context);

    // Where the parameter children write during their run (raw MIDI messages
    // as note events of kind 7 among them).
    engine::EventOutport& getCollectionBuffer() noexcept { return collection; }
    engine::EventBufferBase* getParameterEvents() noexcept override { return collection.getBuffer(); }
    // Events dropped because the queue was full.
    uint64_t getDroppedEvents() const noexcept { return dropped.load(std::memory_order_relaxed); }

    // Samples the generated events are delayed by (the track's input delay).
    void setDelay(int32_t samples) noexcept { delay = samples; }
    int32_t getDelay() const noexcept { return delay; }

private:
    std::vector<EngineObjectNode*> parameters;
    std::vector<engine::ProcessableAndProcessFunc> runList;
    const engine::Outport* input = nullptr;
    engine::EventOutport collection;
    engine::EventOutport output;
    std::unique_ptr<engine::NoteEvent[]> queue;
    int32_t readIndex = 0;
    int32_t writeIndex = 0;
    bool childrenChanged = true;
    std::atomic<uint64_t> dropped{0};
    int32_t delay = 0;
};

} // namespace tmo::core
