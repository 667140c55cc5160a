#pragma once

// ClipContentTimelineNode: the node of a clip's content. It owns the node of
// the clip's cue markers and keeps the groove and time-signature values the
// sequencers read; its children of kinds 1, 2 and 3 are the nodes of the
// absolute, additive and multiplicative automation lanes (kind 0 holds
// nothing). Note clips add the list of playback events and the node of their
// shared-memory helper; audio clips the loop fade time.
//
// Messages: 0 shuffle (bool), 1 accent (double), 4 time signature (int32;
// the values derived from it are zeroed); note clips 2 (a new playback-event
// list, owned from then on; the previous one is freed and the version
// counted); audio clips 3 (loop fade time, 32.32 beats). Other ids are
// ignored.

#include <cstdint>

#include "engine/event/Events.h"
#include "tmo/timeline/PlaybackEvents.h"
#include "tmo/timeline/TimelineNode.h"

namespace tmo::core {

class ClipCueMarkerTimelineNode;
class EngineSharedMemoryHelperNode;

class ClipContentTimelineNode : public TimelineNode {
public:
    enum Message : uint32_t {
        SHUFFLE_MESSAGE = 0,
        ACCENT_MESSAGE = 1,
        PLAYBACK_EVENTS_MESSAGE = 2,
        LOOP_FADE_TIME_MESSAGE = 3,
        TIME_SIGNATURE_MESSAGE = 4,
    };
    enum ChildKind : uint32_t { ABSOLUTE_KIND = 1, ADDITIVE_KIND = 2, MULTIPLICATIVE_KIND = 3 };

    // Model thread. Takes ownership of `cueMarkers` (may be null).
    ClipContentTimelineNode(EngineObject* timeline, ClipCueMarkerTimelineNode* cueMarkers, bool shuffle, double accent,
                            int32_t timeSignature);
    ~ClipContentTimelineNode() override;

    uint32_t getChildKindCount() const override { return 4; }
    // Model thread, once: adds the nodes of the three lists of lanes.
    void build() override;
    void processMessage(engine::uint messageId, const engine::Arguments* arguments) override;

    ClipCueMarkerTimelineNode* cueMarkerTimelineNode;
    bool shuffle;
    double accent;
    engine::BeatTime loopFadeTime = 0;  // audio clips only
    int64_t timeSignature;
    // State the sequencers derive from the time signature; zeroed with it.
    int64_t timeSignatureDerivedPosition = 0;
    int64_t timeSignatureDerivedCount = 0;
    bool timeSignatureDerivedValid = false;
    // Counts every seed message of the clip that owns this content.
    uint32_t seedChangeCount = 0;
};

class NoteClipContentTimelineNode : public ClipContentTimelineNode {
public:
    // Takes ownership of `events` and `helperNode` (either may be null).
    NoteClipContentTimelineNode(EngineObject* timeline, ClipCueMarkerTimelineNode* cueMarkers, bool shuffle,
                                double accent, int32_t timeSignature, PlaybackEventList* events,
                                EngineSharedMemoryHelperNode* helperNode);
    ~NoteClipContentTimelineNode() override;

    void processMessage(engine::uint messageId, const engine::Arguments* arguments) override;
    // Audio thread: the content position (beats; -1 none) into the helper's
    // play-position cell, when there is a helper.
    void publishPlayPosition(float beats) noexcept;

    PlaybackEventList* playbackEvents;
    EngineSharedMemoryHelperNode* sharedMemoryHelperNode;
    uint32_t playbackEventsVersion = 0;
};

class InstrumentNoteClipContentTimelineNode : public NoteClipContentTimelineNode {
public:
    using NoteClipContentTimelineNode::NoteClipContentTimelineNode;
};

class AudioNoteClipContentTimelineNode : public NoteClipContentTimelineNode {
public:
    AudioNoteClipContentTimelineNode(EngineObject* timeline, ClipCueMarkerTimelineNode* cueMarkers, bool shuffle,
                                     double accent, int32_t timeSignature, PlaybackEventList* events,
                                     EngineSharedMemoryHelperNode* helperNode, engine::BeatTime fadeTime)
        : NoteClipContentTimelineNode(timeline, cueMarkers, shuffle, accent, timeSignature, events, helperNode)
    {
        loopFadeTime = fadeTime;
    }

    void processMessage(engine::uint messageId, const engine::Arguments* arguments) override;
};

} // namespace tmo::core
