#pragma once

// The automation lanes processors: they drive the automation lanes of one
// track (TrackAutomationLanesProcessor, the track node's lanes of child kind
// 0) or of the transport (TransportAutomationLanesProcessor, one lane given
// by the transport node). They read no automation themselves: they watch the
// playback commands of the track, the clip starts and stops on inport 0 (the
// clip sequencer's outport 0) and the arrangement start, stop and relocate
// on inport 1 (the lane sequencer's outport 0), and turn them, lane by lane,
// into start, stop and relocate clip events for the inputs of each lane's
// chain: the lane's arrangement automation while the arrangement plays, and
// the absolute, additive and multiplicative automation of the clip that
// plays. At the end of each block every lane's chain computes its target's
// values (`processChain`).
//
// While the arrangement plays, input 0 carries the arrangement automation
// and the clip's absolute automation is left out; additive and
// multiplicative clip automation always follow the clip. A lane added while
// the arrangement plays, or a clip automation added while its clip plays,
// starts at the next block's first frame.
//
// Made on the "Object Manager" thread; lanes inserted, removed and
// activated while the node manager's batch is applied; the block on the
// audio thread. No allocation except the doubling of a chain input.

#include <cstddef>
#include <cstdint>

#include "engine/core/DynamicPortsProcessor.h"
#include "engine/event/Events.h"
#include "engine/port/Inport.h"
#include "tmo/engine/NodeChildContainer.h"
#include "tmo/sequencer/EventSequencerProcessor.h"

namespace engine {
struct Context;
}

namespace tmo::core {

class AutomationLaneNode;
class AutomationLaneSequencerChainBase;
class ClipContentTimelineNode;
class ClipEventNode;
class ValueAtomNode;

class AutomationLanesProcessor : public SequencerProcessor {
public:
    engine::ProcessableAndProcessFunc chooseProcessFunc(engine::ProcessableOptions* options) override;
    engine::Inport* getInport(engine::uint index) override
    {
        return index == 0 ? &clipEvents : index == 1 ? &arrangementEvents : nullptr;
    }
    engine::Outport* getOutport(engine::uint) override { return nullptr; }
    engine::uint getNumInports() override { return 2; }
    engine::uint getNumOutports() override { return 0; }

    // The block (see the file comment).
    void process(const engine::Context* context);

    // For tests and owners.
    ClipEventNode* getPlayingClip() const noexcept { return playingClip; }
    bool isArrangementPlaying() const noexcept { return arrangementPlaying; }
    engine::BeatTime getClipPosition() const noexcept { return clipPosition; }
    int32_t getClipCount(int32_t slot) const noexcept { return clipCounts[slot & 1]; }

protected:
    virtual void beginLanes(const engine::Context* context) = 0;
    virtual void laneClipEvent(const engine::ClipEvent& event, ClipContentTimelineNode* content) = 0;
    virtual void laneArrangementEvent(const engine::ClipEvent& event) = 0;
    virtual void endLanes(const engine::Context* context) = 0;

    // The per-lane steps, for a lane whose chain exists.
    void beginLane(AutomationLaneNode& lane, const engine::Context* context);
    void clipEventForLane(AutomationLaneNode& lane, const engine::ClipEvent& event, ClipContentTimelineNode* content);
    void arrangementEventForLane(AutomationLaneNode& lane, const engine::ClipEvent& event);
    void endLane(AutomationLaneNode& lane, const engine::Context* context);

    engine::EventInport clipEvents;
    engine::EventInport arrangementEvents;
    int32_t clipCounts[2] = {0, 0};
    ClipEventNode* playingClip = nullptr;
    bool arrangementPlaying = false;
    engine::BeatTime clipPosition = 0;

private:
    void handleClipEvent(const engine::ClipEvent& event, const engine::Context* context);
    void handleArrangementEvent(const engine::ClipEvent& event);
};

class TrackAutomationLanesProcessor final : public AutomationLanesProcessor {
public:
    // The layout is fixed (two clip-event inports, no outport) and not read.
    TrackAutomationLanesProcessor(const engine::PortLayout*, const engine::ProcessorCreationArgument*);

    // Audio thread (or while the track node is built). Inserts the lane at
    // `index`, refreshes its record, re-attaches it to its target and gives
    // it the processor's activation.
    void insertLane(AutomationLaneNode* lane, std::size_t index);
    // Answers whether the lane was held.
    bool removeLane(AutomationLaneNode* lane, std::size_t index);
    void clearLanes() noexcept
    {
        lanes.clear();
        handedOver = nullptr;
    }
    const SharedNodeChildContainer<AutomationLaneNode>& getLanes() const noexcept { return lanes; }
    // Audio thread, once per chunk for the project's master track: the lane
    // of `target` leaves this processor's block for one that runs earlier in
    // the chunk (the transport's, so that a time signature changes in the
    // chunk that plays it). Answers that lane, or none; a lane that no longer
    // automates `target` returns to this block.
    AutomationLaneNode* handOverLaneOf(const ValueAtomNode* target) noexcept;

    // The processor's flag, then every lane with its chain and timeline.
    void activate() override;
    void deactivate() override;

protected:
    void beginLanes(const engine::Context* context) override;
    void laneClipEvent(const engine::ClipEvent& event, ClipContentTimelineNode* content) override;
    void laneArrangementEvent(const engine::ClipEvent& event) override;
    void endLanes(const engine::Context* context) override;

private:
    // Whether this block runs `lane` (it has a chain and was not handed over).
    bool runsHere(const AutomationLaneNode* lane) const noexcept;

    SharedNodeChildContainer<AutomationLaneNode> lanes;
    const AutomationLaneNode* handedOver = nullptr;
};

class TransportAutomationLanesProcessor final : public AutomationLanesProcessor {
public:
    TransportAutomationLanesProcessor(const engine::PortLayout*, const engine::ProcessorCreationArgument*) {}

    // The transport node's one lane, or none (then the block does nothing for lanes).
    void setLane(AutomationLaneNode* node) noexcept { lane = node; }
    AutomationLaneNode* getLane() const noexcept { return lane; }

protected:
    void beginLanes(const engine::Context* context) override;
    void laneClipEvent(const engine::ClipEvent& event, ClipContentTimelineNode* content) override;
    void laneArrangementEvent(const engine::ClipEvent& event) override;
    void endLanes(const engine::Context* context) override;

private:
    AutomationLaneNode* lane = nullptr;
};

} // namespace tmo::core
