#pragma once

// TrackOrTrackGroupNode: the node base shared by track nodes and track-group
// nodes. It carries three flags taken at construction from the model: the
// track's own "active", whether every enclosing track group is active, and
// whether it is the project's master track. A node counts as active (the
// active query) when it and its enclosing groups are. Built on the "Object
// Manager" thread; the flags change on the audio thread through the group
// node's messages.

#include "tmo/component/ComponentNode.h"

namespace engine {
class BoolAttributeProcessor;
struct Context;
class PrefetchPlan;
}

namespace tmo::core {

class TamsoDocumentNode;

// The document node's solo-as-cue source, which every track's mute
// expression reads. The document area, which owns the node, defines it, so
// the tracks below need not see the document node's members.
engine::BoolAttributeProcessor* soloAsCueSourceOf(TamsoDocumentNode* node) noexcept;

class TrackOrTrackGroupNode : public ComponentNodeWithChildren {
public:
    // `trackOrGroup` is a track or a track group of a document.
    explicit TrackOrTrackGroupNode(EngineObject* trackOrGroup, uint8_t traits = 0);

    // Only the first attachment counts.
    virtual void setDocumentNode(TamsoDocumentNode* node) = 0;
    // Fills a group node with its children (nothing for tracks).
    virtual void createChildNodes(bool finish) {}
    // Once per chunk, from the document node: the track recorders.
    virtual void processRecorders(const engine::Context* context) = 0;
    virtual void setEnclosingGroupsActive(bool value) { enclosingGroupsActive = value; }
    // The document-wide clear.
    virtual void clearAllBuffers() {}
    // The active query.
    virtual bool isActive() const { return channelActive && enclosingGroupsActive; }
    // The lines the node's block reads first, for the part run before it to ask for ahead
    // (PrefetchLookahead.h); none for a node without a plan. Audio thread.
    virtual const engine::PrefetchPlan* getPrefetchPlan() const noexcept { return nullptr; }

    bool channelActive = false;
    bool enclosingGroupsActive = true;
    bool projectMasterTrack = false;
};

} // namespace tmo::core
