#pragma once

// The containers of note effects (arpeggiators, chord makers: notes in,
// notes out, silent audio):
//  - NoteEffectLayerNode runs every chain on the same notes and merges their
//    note outputs frame by frame in chain order; within one frame a note-off
//    that follows a note-on of the same key (from any chain taken earlier)
//    is dropped, so a layer never ends a note it starts in the same frame.
//  - NoteEffectSelectorNode is a chain selector: every chain runs, each new
//    note goes to the selected chain and the later events of a note follow
//    it. Before routing, notes of one key in one frame are spread over
//    successive frames (deferred into the next block at the end of one).
// Both keep their audio output silent.
//
//   outports: 0 audio (silent), 1 notes
//
// Threads: built on the "Object Manager" thread; the block on the audio
// thread, the chains one after another. Event buffers grow by doubling.

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/event/EventBuffer.h"
#include "engine/event/NoteTracker.h"
#include "tmo/device/ChainSelectorNodes.h"
#include "tmo/engine/BufferClearing.h"

namespace tmo::core {

// Up to 24 (channel, key) pairs of one frame.
class FrameKeys {
public:
    static constexpr std::size_t CAPACITY = 24;
    void clear() noexcept { count = 0; }
    bool contains(int32_t channel, int32_t key) const noexcept;
    // Adds the pair unless it is there or the table is full.
    void add(int32_t channel, int32_t key) noexcept;

private:
    std::array<std::pair<int32_t, int32_t>, CAPACITY> pairs{};
    std::size_t count = 0;
};

// Merges the chains' note outputs into `out` frame by frame over `frames`,
// chain order within a frame; with `dropEndedInFrame` a note-off after a
// note-on of its key in the same frame is dropped. `positions` is scratch.
void mergeNoteOutputs(const std::vector<const engine::EventBufferBase*>& outputs, std::vector<uint32_t>& positions,
                      uint32_t frames, bool dropEndedInFrame, engine::EventBufferBase& out);

class NoteEffectLayerNode : public MultiNestedDeviceChainContainerNode {
public:
    NoteEffectLayerNode(EngineObject* layer, bool handlePdcSeparately);

    engine::Outport* getOutport(engine::uint port) override;
    void build() override;
    engine::ProcessableAndProcessFunc chooseProcessFunc(engine::ProcessableOptions* options) override;

    void process(const engine::Context* context);

protected:
    void onChainAdded(std::size_t index) override;

private:
    std::unique_ptr<engine::EventOutport> noteOut;
    std::vector<const engine::EventBufferBase*> outputs;
    std::vector<uint32_t> positions;
};

class NoteEffectSelectorNode : public ChainSelectorNode, public BufferClearing {
public:
    NoteEffectSelectorNode(EngineObject* selector, bool handlePdcSeparately, const ChainSelection::Settings& settings,
                           uint32_t seed, ComponentNode* indexNode);

    engine::Outport* getOutport(engine::uint port) override;
    void build() override;
    engine::ProcessableAndProcessFunc chooseProcessFunc(engine::ProcessableOptions* options) override;
    // Drops the pending and spread events and every chain's note record.
    void clearAllBuffers() override;

    void process(const engine::Context* context);

    const engine::NoteTracker& getNoteRecord(std::size_t chain) const noexcept { return records[chain]; }
    uint32_t getPendingCount() const noexcept { return pending->count; }

protected:
    void onChainAdded(std::size_t index) override;
    void onChainRemoved(std::size_t index) override;
    void onChainsCleared() override;

private:
    void spread(const engine::EventBufferBase* incoming, uint32_t frames);
    void route(const engine::NoteEvent& event);

    std::vector<engine::NoteTracker> records;
    std::unique_ptr<engine::EventBufferBase> workList;
    std::unique_ptr<engine::EventBufferBase> pending;
    std::unique_ptr<engine::EventOutport> noteOut;
    std::vector<const engine::EventBufferBase*> outputs;
    std::vector<uint32_t> positions;
};

} // namespace tmo::core
