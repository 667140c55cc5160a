#pragma once

// TrackGroup: a group of tracks (the document's main group, or a group
// track's nested group): main tracks, effect tracks and one master track.
// Inserting and removing main and effect tracks queues the matching child
// edit under the group's node (kinds 0 and 1); a main track inserted here has
// its node made and, for a nested group, filled first. "active" reaches the
// node as message 0. Object-manager thread, inside an event.

#include "tmo/core/TrackGroupBase.h"

namespace tmo::core {

class TrackGroup : public TrackGroupBase {
public:
    static constexpr uint32_t ACTIVE_MESSAGE = 0;

    TrackGroup() { setClassTraits(0); }

    EngineObjectNode* instantiateNode() override;
    void setActive(bool value) override;
    void insertIntoOwnedMainTracks(TrackOrTrackGroup* item, uint64_t index) override;
    void removeFromOwnedMainTracks(TrackOrTrackGroup* item, uint64_t index, bool releasing) override;
    void clearOwnedMainTracks() override;
    void insertIntoOwnedEffectTracks(Track* item, uint64_t index) override;
    void removeFromOwnedEffectTracks(Track* item, uint64_t index, bool releasing) override;
    void clearOwnedEffectTracks() override;

private:
    void addTrackNode(TrackOrTrackGroup* track, uint32_t kind, uint64_t index);
    void removeTrackNode(TrackOrTrackGroup* track, uint32_t kind, uint64_t index);
};

} // namespace tmo::core
