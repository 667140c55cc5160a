#pragma once

// TrackGroupNode: the node of a track group (the document's main group, or
// the nested group of a group track). It holds three child lists: main tracks
// (tracks or nested groups, kind 0), effect tracks (kind 1) and the master
// track (kind 2, at most one, never removed while the group exists).
//
// Life cycle: made by the group's `instantiateNode`, filled once by
// `createChildNodes`, attached to the document node once and refreshed once
// (`refreshSettingsNode`, which sets the built flag); from then on children
// come and go only through node-manager batches on the audio thread. The
// lists own their children.

#include "tmo/engine/NodeChildContainer.h"
#include "tmo/track/TrackNode.h"
#include "tmo/track/TrackOrTrackGroupNode.h"

namespace tmo::core {

class TrackGroupNode : public TrackOrTrackGroupNode {
public:
    enum ChildKind : uint32_t { mainKind = 0, effectKind = 1, masterKind = 2 };
    static constexpr uint32_t ACTIVE_MESSAGE = 0;

    explicit TrackGroupNode(EngineObject* group) : TrackOrTrackGroupNode(group) {}

    // The master track's output, whatever the index; null without one.
    engine::Outport* getOutport(engine::uint port) override;
    // Message 0 (bool): the group's "active"; the change reaches the children.
    void processMessage(engine::uint messageId, const engine::Arguments* arguments) override;
    void activate() override;
    void deactivate() override;
    // The component node's own, then every child's; sets the built flag.
    void refreshSettingsNode() override;
    void clearAllBuffers() override;
    NodeChildContainerBase* getChildContainer(uint32_t kind) override;
    // Runs the children in order (main, effects, master); where that pays, each while the next one's plan
    // is asked for ahead (PrefetchLookahead.h).
    engine::ProcessableAndProcessFunc chooseProcessFunc(engine::ProcessableOptions* options) override;
    void setDocumentNode(TamsoDocumentNode* node) override;
    // Model thread. Adds the master, main and effect tracks' nodes once, fills
    // nested groups, and with `finish` refreshes this node.
    void createChildNodes(bool finish) override;
    void processRecorders(const engine::Context* context) override;
    void setEnclosingGroupsActive(bool value) override;

    TrackNode* getMasterTrackNode() const noexcept { return master.empty() ? nullptr : master.get(0); }
    const NodeChildContainer<TrackOrTrackGroupNode>& getMainTracks() const noexcept { return main; }
    const NodeChildContainer<TrackNode>& getEffectTracks() const noexcept { return effects; }
    bool isBuilt() const noexcept { return built; }

protected:
    void doAddChildNode(uint32_t kind, EngineObjectNode* child, std::size_t index) override;
    void doRemoveChildNode(uint32_t kind, EngineObjectNode* child, std::size_t index) override;
    void doClearChildNodes(uint32_t kind) override;

private:
    // Every child in the order activation walks them: main, effects, master.
    template <class F>
    void forEachChild(F&& f);
    // The block: every child's, in the order above. Audio thread; never allocates.
    void processTracks(const engine::Context* context);

    TamsoDocumentNode* documentNode = nullptr;
    NodeChildContainer<TrackOrTrackGroupNode> main;
    NodeChildContainer<TrackNode> effects;
    NodeChildContainer<TrackNode> master;
    bool built = false;
};

} // namespace tmo::core
