#pragma once

// DrumPadsNode: the container of a drum machine, one nested chain per pad.
// Per block it merges the incoming notes with preview notes, lets the note
// observer watch them, sends each note to the first pad that plays its key
// and passes its channel, applies the choke table (a note-on silences the
// active pads of the keys it chokes), activates pads on demand, runs the
// active pads (independent ones side by side on the "audio" pool), sums
// their outputs in pad order and deactivates pads that went idle.
//
// Threads: built on the "Object Manager" thread; messages, child edits and
// the block on the audio thread; during the parallel section each pad runs
// on exactly one thread and writes only its own outputs (whether any ran is
// read from the pads afterwards). Nothing allocates in the block; the per-pad sets
// grow with the pad list.

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "base/core/Semaphore.h"
#include "base/core/ThreadPool.h"
#include "engine/event/Events.h"
#include "tmo/device/DrumChokeTable.h"
#include "tmo/device/NestedDeviceChainContainerNode.h"

namespace engine {
template <class E>
class NoteMergeProcessor;
}

namespace tmo::core {

class DrumPadsNode : public MultiNestedDeviceChainContainerNode {
public:
    static constexpr uint32_t CHOKE_TABLE_MESSAGE = 2; // pointer: a DrumChokeTable the node takes

    // The model's member objects the node takes its parts from (null: none).
    struct Parts {
        EngineObject* noteObserver = nullptr;
        EngineObject* previewNotePlayer = nullptr;
    };

    // `chokes` may be null (no table).
    DrumPadsNode(EngineObject* pads, bool handlePdcSeparately, std::unique_ptr<DrumChokeTable> chokes,
                 Parts parts);
    ~DrumPadsNode() override;

    void connectInport(engine::uint port, const engine::Outport* outport) override;
    // The observer's and the preview player's nodes, a new note merger, the pads.
    void build() override;
    void processMessage(engine::uint messageId, const engine::Arguments* arguments) override;
    void activate() override;
    void deactivate() override;
    // A preview player with work wakes the module around the pads.
    void invalidateProcessFunc(engine::Processable* changedChild) override;
    engine::ProcessableAndProcessFunc chooseProcessFunc(engine::ProcessableOptions* options) override;
    void forgetPart(EngineObjectNode* part) override;

    // The block. Audio thread.
    void processDrumPads(const engine::Context* context);
    // The task body for one collected pad. Audio thread and pool workers.
    void processPadFromThread(uint32_t item);

    bool isPadRouted(std::size_t pad) const noexcept { return pad < padsRouted.size() && padsRouted[pad] != 0; }
    const DrumChokeTable* getChokeTable() const noexcept { return chokes.get(); }

protected:
    bool forwardsInputsOnConnect() const override { return false; }
    void onChainAdded(std::size_t index) override;
    void onChainRemoved(std::size_t index) override;
    void onChainsCleared() override;
    const engine::Outport* getChainInput(uint32_t kind) const override;

private:
    using PadTask = ChunkTask<DrumPadsNode, &DrumPadsNode::processPadFromThread>;

    void routeNotes(const engine::EventBufferBase& events);
    void choke(const engine::NoteEvent& event);
    NestedDeviceChainNode* firstPadPlaying(int32_t key, const engine::NoteEvent* passing) const noexcept;
    void markRouted(const NestedDeviceChainNode* pad) noexcept;
    void reserveForPads();

    Parts parts;
    ComponentNode* noteObserver = nullptr;
    ComponentNode* previewPlayer = nullptr;
    engine::NoteMergeProcessor<engine::NoteEvent>* noteMerger = nullptr;
    // One byte per pad, sized with the pad list.
    std::vector<uint8_t> padsRouted;
    std::array<bool, 128> keysWithNotes{};
    std::vector<uint32_t> parallelList;
    std::unique_ptr<DrumChokeTable> chokes;
    const engine::Context* blockContext = nullptr;
    base::core::Semaphore completion{0};
    // On lines of its own: its counters change with every claim, while the
    // fields above are read by every thread of the section.
    alignas(64) PadTask task{this, &completion};
};

} // namespace tmo::core
