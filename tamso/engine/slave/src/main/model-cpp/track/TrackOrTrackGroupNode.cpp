/*
 * Works out, once at construction, how a track or group sits in the project tree: whether it is
 * active, whether every group around it is active, and whether it is the master track of the
 * project. All of this comes from walking parent links upwards, so the object must already be in
 * its place in the tree.
 */
#include "tmo/track/TrackOrTrackGroupNode.h"

#include "tmo/core/TamsoDocumentBase.h"
#include "tmo/track/Track.h"
#include "tmo/track/TrackGroup.h"

namespace tmo::core {

namespace {

TrackGroup* enclosingGroup(modrix::core::ModelObject* object)
{
    // Starts at the parent, so a group is never reported as enclosing itself; the loop in the
    // constructor relies on this to move outwards.
    for (modrix::core::ModelObject* up = object != nullptr ? object->getParent() : nullptr; up != nullptr;
         up = up->getParent()) {
        if (auto* group = dynamic_cast<TrackGroup*>(up)) {
            return group;
        }
    }
    return nullptr;
}

// The document holding the channel: its generated base is enough.
TamsoDocumentBase* enclosingDocument(modrix::core::ModelObject* object)
{
    for (modrix::core::ModelObject* up = object != nullptr ? object->getParent() : nullptr; up != nullptr;
         up = up->getParent()) {
        if (auto* document = dynamic_cast<TamsoDocumentBase*>(up)) {
            return document;
        }
    }
    return nullptr;
}

} // namespace

TrackOrTrackGroupNode::TrackOrTrackGroupNode(EngineObject* trackOrGroup, uint8_t traits)
    : ComponentNodeWithChildren(trackOrGroup, traits)
{
    auto* channel = dynamic_cast<TrackOrTrackGroup*>(trackOrGroup);
    if (channel == nullptr) {
        return;
    }
    channelActive = channel->getActive();
    TrackGroup* innermost = enclosingGroup(channel);
    bool innermostIsTop = false;
    for (TrackGroup* group = innermost; group != nullptr; group = enclosingGroup(group)) {
        // One inactive group at any depth is enough, so the walk ends there. If that is the
        // innermost group, innermostIsTop stays false.
        if (!group->getActive()) {
            enclosingGroupsActive = false;
            break;
        }
        if (group == innermost) {
            innermostIsTop = enclosingGroup(group) == nullptr;
        }
    }
    // Only a channel directly inside an active outermost group can be the project master; the
    // master track of a nested group fails this test.
    if (innermost != nullptr && innermost->getActive() && innermostIsTop) {
        TamsoDocumentBase* document = enclosingDocument(channel);
        projectMasterTrack = document != nullptr && document->getTrackGroup() != nullptr &&
                             static_cast<modrix::core::ModelObject*>(document->getTrackGroup()->getMasterTrack()) ==
                                 static_cast<modrix::core::ModelObject*>(channel);
    }
}

} // namespace tmo::core
