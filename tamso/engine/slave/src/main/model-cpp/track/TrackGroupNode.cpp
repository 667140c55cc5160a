/*
 * Runs the tracks of a group one after the other and passes the group's state down to them.
 * Children sit in three lists: main tracks, which may be groups themselves, effect tracks and the
 * master track, whose output is the group's output. createChildNodes() fills the lists from the
 * model, refreshSettingsNode() finishes them and marks the group as built, and later edits arrive
 * through the doAdd, doRemove and doClear methods. Activity, the document node and buffer clearing
 * recurse through the same lists.
 */
#include "tmo/track/TrackGroupNode.h"

#include "base/core/Assertions.h"
#include "base/core/String.h"
#include "engine/core/Arguments.h"
#include "engine/core/PrefetchLookahead.h"
#include "engine/core/PrefetchPlan.h"
#include "tmo/track/Track.h"
#include "tmo/track/TrackGroup.h"

namespace tmo::core {

namespace {

constexpr const char* SOURCE_FILE = "tamso/engine/slave/src/main/cpp/TrackGroupNode";

[[noreturn]] void illegalState(const char* text, int line)
{
    base::core::abortWithPrefixedMessage("Illegal state: ", base::core::String(text), SOURCE_FILE, line);
}

} // namespace

// Visits main tracks, then effect tracks, then the master. processTracks() takes its running order
// from here, so the master comes after the tracks whose signal it may collect.
template <class F>
void TrackGroupNode::forEachChild(F&& f)
{
    for (std::size_t i = 0; i < main.size(); ++i) {
        f(*main.get(i));
    }
    for (std::size_t i = 0; i < effects.size(); ++i) {
        f(*effects.get(i));
    }
    for (std::size_t i = 0; i < master.size(); ++i) {
        f(*master.get(i));
    }
}

// The port number is ignored: callers get outport 0 of the master track, or null while the group
// has no master.
engine::Outport* TrackGroupNode::getOutport(engine::uint)
{
    TrackNode* masterTrack = getMasterTrackNode();
    return masterTrack != nullptr ? masterTrack->getOutport(0) : nullptr;
}

NodeChildContainerBase* TrackGroupNode::getChildContainer(uint32_t kind)
{
    switch (kind) {
    case mainKind:
        return &main;
    case effectKind:
        return &effects;
    case masterKind:
        return &master;
    default:
        return nullptr;
    }
}

engine::ProcessableAndProcessFunc TrackGroupNode::chooseProcessFunc(engine::ProcessableOptions*)
{
    return engine::ProcessableAndProcessFunc::of(this, &TrackGroupNode::processTracks);
}

void TrackGroupNode::processTracks(const engine::Context* context)
{
    // Tracks run one after the other on this thread, so while one runs the next one's lines can be on their
    // way: its plan is named for the running track's block, which asks for it a slice at a time. That pays
    // only once the tracks' lines leave the caches between blocks.
    std::size_t planLines = 0;
    forEachChild([&](TrackOrTrackGroupNode& child) {
        if (const engine::PrefetchPlan* plan = child.getPrefetchPlan()) {
            planLines += plan->size();
        }
    });
    const bool ahead = engine::PrefetchLookahead::pays(planLines);
    TrackOrTrackGroupNode* running = nullptr;
    // Each child runs one step late, when its successor is known. With children A, B and C, A runs
    // while B's plan is in scope, B runs while C's is, and C runs after the loop with no plan. A
    // single child runs only after the loop.
    forEachChild([&](TrackOrTrackGroupNode& next) {
        if (running != nullptr) {
            engine::PrefetchLookahead::Scope scope(ahead ? next.getPrefetchPlan() : nullptr);
            running->processFunc.call(context);
        }
        running = &next;
    });
    if (running != nullptr) {
        running->processFunc.call(context);
    }
}

void TrackGroupNode::processMessage(engine::uint messageId, const engine::Arguments* arguments)
{
    if (messageId != ACTIVE_MESSAGE) {
        ComponentNode::processMessage(messageId, arguments);
        return;
    }
    if (arguments == nullptr || arguments->count == 0) {
        return;
    }
    const bool value = arguments->getBool(0);
    if (value != channelActive) {
        channelActive = value;
    }
    // Called even if the flag did not change; it works out the effective state again from the
    // stored enclosing value and hands it to the children.
    setEnclosingGroupsActive(enclosingGroupsActive);
}

// The enclosing value is stored apart from the group's own flag, and children receive the AND of
// both. If the outer group is on and this one is off, children get false; switching this group on
// again gives them true without asking the outer group.
void TrackGroupNode::setEnclosingGroupsActive(bool value)
{
    enclosingGroupsActive = value;
    const bool effective = value && channelActive;
    for (std::size_t i = 0; i < master.size(); ++i) {
        master.get(i)->setEnclosingGroupsActive(effective);
    }
    for (std::size_t i = 0; i < main.size(); ++i) {
        main.get(i)->setEnclosingGroupsActive(effective);
    }
    for (std::size_t i = 0; i < effects.size(); ++i) {
        effects.get(i)->setEnclosingGroupsActive(effective);
    }
}

void TrackGroupNode::activate()
{
    active = true;
    forEachChild([](TrackOrTrackGroupNode& child) { child.activate(); });
}

void TrackGroupNode::deactivate()
{
    active = false;
    forEachChild([](TrackOrTrackGroupNode& child) { child.deactivate(); });
}

void TrackGroupNode::clearAllBuffers()
{
    forEachChild([](TrackOrTrackGroupNode& child) { child.clearAllBuffers(); });
}

void TrackGroupNode::refreshSettingsNode()
{
    ComponentNode::refreshSettingsNode();
    for (std::size_t i = 0; i < master.size(); ++i) {
        master.get(i)->refreshSettingsNode();
    }
    for (std::size_t i = 0; i < main.size(); ++i) {
        main.get(i)->refreshSettingsNode();
    }
    for (std::size_t i = 0; i < effects.size(); ++i) {
        effects.get(i)->refreshSettingsNode();
    }
    // From here on doAddChildNode() passes the activity state to a new child itself. Children
    // added earlier do not get it there.
    built = true;
}

// The first non-null document node stays. Later calls return before they reach the children; a
// child added afterwards receives the stored node in doAddChildNode().
void TrackGroupNode::setDocumentNode(TamsoDocumentNode* node)
{
    if (documentNode != nullptr) {
        return;
    }
    documentNode = node;
    for (std::size_t i = 0; i < main.size(); ++i) {
        main.get(i)->setDocumentNode(node);
    }
    // Effect and master tracks feed their second processing part from their
    // own mixer; the track nodes make that link when they have one.
    for (std::size_t i = 0; i < effects.size(); ++i) {
        effects.get(i)->setDocumentNode(node);
    }
    for (std::size_t i = 0; i < master.size(); ++i) {
        master.get(i)->setDocumentNode(node);
    }
}

void TrackGroupNode::createChildNodes(bool finish)
{
    // A filled master list is the sign that the children were already created, so a repeated call
    // does not add them twice.
    if (!master.empty()) {
        return;
    }
    auto* group = dynamic_cast<TrackGroup*>(getEngineObject());
    if (group == nullptr) {
        return;
    }
    if (Track* masterTrack = group->getMasterTrack()) {
        addChildNode(masterKind, masterTrack->createNode<TrackNode>(), 0);
    }
    for (uint64_t i = 0; i < group->getOwnedMainTracksCount(); ++i) {
        if (TrackOrTrackGroup* track = group->getOwnedMainTracksAt(i)) {
            addChildNode(mainKind, track->createNode<TrackOrTrackGroupNode>(), std::size_t(i));
        }
    }
    for (uint64_t i = 0; i < group->getOwnedEffectTracksCount(); ++i) {
        if (Track* track = group->getOwnedEffectTracksAt(i)) {
            addChildNode(effectKind, track->createNode<TrackNode>(), std::size_t(i));
        }
    }
    for (std::size_t i = 0; i < main.size(); ++i) {
        if (auto* nested = dynamic_cast<TrackGroupNode*>(main.get(i))) {
            // Nested groups are told not to finish, because the outermost refreshSettingsNode()
            // recurses through the whole tree once all nodes exist.
            nested->createChildNodes(false);
        }
    }
    if (finish) {
        refreshSettingsNode();
    }
}

// Main tracks are called without a check since a nested group has to pass the call on, and a track
// node tests its own activity.
void TrackGroupNode::processRecorders(const engine::Context* context)
{
    for (std::size_t i = 0; i < main.size(); ++i) {
        main.get(i)->processRecorders(context);
    }
    for (std::size_t i = 0; i < effects.size(); ++i) {
        if (effects.get(i)->isActive()) {
            effects.get(i)->processRecorders(context);
        }
    }
    for (std::size_t i = 0; i < master.size(); ++i) {
        if (master.get(i)->isActive()) {
            master.get(i)->processRecorders(context);
        }
    }
}

void TrackGroupNode::doAddChildNode(uint32_t kind, EngineObjectNode* child, std::size_t index)
{
    if (kind > masterKind) {
        illegalState("Unknown track type", __LINE__);
    }
    auto* track = static_cast<TrackOrTrackGroupNode*>(child);
    // The child is brought to the group's state before it enters a list: first the document node,
    // then its process function, then activation or deactivation. Once listed, it can be run by
    // processTracks().
    if (documentNode != nullptr) {
        track->setDocumentNode(documentNode);
    }
    track->updateProcessFunc();
    if (active && !track->active) {
        track->activate();
    } else if (!active && track->active) {
        track->deactivate();
    }
    switch (kind) {
    case masterKind:
        master.insert(track, index);
        break;
    case effectKind:
        effects.insert(track, index);
        break;
    default:
        main.insert(track, index);
        break;
    }
    if (built) {
        track->setEnclosingGroupsActive(isActive());
    }
}

void TrackGroupNode::doRemoveChildNode(uint32_t kind, EngineObjectNode* child, std::size_t index)
{
    switch (kind) {
    case effectKind:
        effects.remove(child, index);
        break;
    case mainKind:
        main.remove(child, index);
        break;
    // The master track cannot be removed or cleared on its own; asking for it aborts the program.
    default:
        illegalState("verboten", __LINE__);
    }
}

void TrackGroupNode::doClearChildNodes(uint32_t kind)
{
    switch (kind) {
    case effectKind:
        effects.clear();
        break;
    case mainKind:
        main.clear();
        break;
    default:
        illegalState("verboten", __LINE__);
    }
}

} // namespace tmo::core
