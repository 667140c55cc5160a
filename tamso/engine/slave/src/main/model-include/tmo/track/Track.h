#pragma once

// Track: one track of a track group. The engine adds its node (TrackNode),
// made on first demand on the "Object Manager" thread from the track's
// values and the nodes of its member objects.
//
// Parameter nodes made below a track reach the track's node (their owning
// track node, through which they find the recorder): at once when the node
// exists, else when it is made.
//
// Node to model (`handleNodeMessage`): 13 the monitoring state the engine
// decided (published as "monitor"); the launch notices (5, 6, 9, 24-27)
// become the track's operations toward the user interface.

#include <vector>

#include "tmo/control/ParameterOwnerTrack.h"
#include "tmo/core/TrackBase.h"
#include "tmo/track/TrackNode.h"

namespace tmo::core {

class ValueAtomNode;

class Track : public TrackBase, public ParameterOwnerTrack {
public:
    Track() { setClassTraits(TRAIT_DESCENDANT_NOTIFICATIONS); }
    // Parameter nodes still waiting stop naming the track.
    ~Track() override;

    EngineObjectNode* instantiateNode() override;
    // Hands the node to every parameter node waiting for it.
    void onNodeCreated(EngineObjectNode* node) override;
    void handleNodeMessage(uint32_t messageId, engine::ArgumentsToObject* arguments) override;

    // A parameter node made below this track: it gets the track's node now,
    // or waits for it.
    void registerParameterNode(ValueAtomNode* node) override;
    // A waiting parameter node is deleted before the track's node is made.
    void forgetParameterNode(ValueAtomNode* node) noexcept override;
    // The track `object` lies in (itself when it is one), or none.
    static Track* enclosingTrack(modrix::core::ModelObject* object);

    // The values and member objects the node is made from.
    void describeNode(TrackNode::Settings& settings);
    void describeNode(TrackNode::Members& members);

    // Launch messages to the node: the queued launcher action as its
    // message (0 clip, 1 last clip, 2 clip from a beat time, 3 record into a
    // slot, 4 stop, 8 none; by the action's exact class, after the generated
    // setter stored it), 7 when the arrangement becomes active, 19 before a
    // launcher clip goes (its node, which the track sequencer lets go of).
    void setQueuedMatrixAction(QueuedMatrixAction* action) override;

    // The delays: each setter stores the value and posts its message (21
    // compensation latency, 22 both input delays, 23 note output delay) with
    // the memory the node's delays need for it (DelayLineHandover.h).
    void setCompensationLatencyInSamples(int32_t value) override;
    void setDelayAtInputRelativeToSequencer(int32_t value) override;
    void setTrackSequencerDelay(int32_t value) override;
    void setNoteOutputCompensationDelay(int32_t value) override;
    void setIsArrangementActive(bool value) override;
    void aboutToRemoveLauncherClip(NoteClipEvent* clip) override;

    // Before an owned object leaves one of the track's members (a to-one
    // target replaced, an element removed, an owning list cleared), the
    // recorder hears of it first: it stops recording the object's
    // parameters and drops its node's reports about them.
    void recordToOneChange(modrix::core::OneToOneRelationship& member, modrix::core::ModelObject* newValue,
                           bool release) override;
    void recordRemoval(modrix::core::OneToManyRelationship& member, modrix::core::ModelObject* removed,
                       uint64_t index, bool release) override;
    void recordClear(modrix::core::OneToManyRelationship& member) override;

    // Node to model, besides the track node's notices.
    static constexpr uint32_t QUEUED_NOTICE = 24;
    static constexpr uint32_t QUEUED_STOP_NOTICE = 25;
    static constexpr uint32_t QUEUED_RETURN_NOTICE = 26;
    static constexpr uint32_t QUEUED_ACTION_LAUNCHED_NOTICE = 27;

private:
    // Message 22 with both input delays as stored.
    void postInputDelays();

    std::vector<ValueAtomNode*> waitingParameterNodes;
};

} // namespace tmo::core
