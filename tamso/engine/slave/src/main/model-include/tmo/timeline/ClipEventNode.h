#pragma once

// ClipEventNode: the audio side of a clip on a timeline or in a launcher
// slot: the event's times, the node of its content timeline and the launch
// settings the clip sequencers read; note clips add their fade list, audio
// clips a fade-in time that may start the sound before the clip's time.
//
// Contract: made by the clip's `instantiateNode` on the "Object Manager"
// thread with the content timeline's node (made first) and the current
// settings; changed afterwards only by messages on the audio thread. The node
// owns its content node and its fade list and deletes both with itself.
//
// Messages, taken before the event node's 0 and 1: 4 follow action (int32),
// 5 follow-action delay (double), 6 launch quantization (int32), 7 loop
// start as quantization reference (bool), 10 launch mode (int32), 11 seed
// (int32; the content node counts every seed message); note clips 8 (a new
// fade list, owned from then on; the same list again changes nothing); audio
// clips 9 (fade-in time, double).

#include <cstdint>

#include "tmo/event/EventNode.h"
#include "tmo/timeline/PlaybackEvents.h"

namespace tmo::core {

class ClipContentTimelineNode;

class ClipEventNode : public EventNode {
public:
    enum Message : uint32_t {
        FOLLOW_ACTION_MESSAGE = 4,
        FOLLOW_ACTION_DELAY_MESSAGE = 5,
        LAUNCH_QUANTIZATION_MESSAGE = 6,
        USE_LOOP_START_MESSAGE = 7,
        FADE_EVENTS_MESSAGE = 8,
        FADE_IN_TIME_MESSAGE = 9,
        LAUNCH_MODE_MESSAGE = 10,
        SEED_MESSAGE = 11,
        // Node to model: the seed in use and the loop iteration (int32 each).
        CURRENT_SEED_REPORT = 12,
        CURRENT_LOOP_ITERATION_REPORT = 13,
    };

    // The launch settings copied from the clip when the node is made.
    struct Settings {
        int32_t followAction = 0;
        int32_t launchQuantization = 0;
        double followActionDelay = 0.0;
        bool useLoopStartAsQuantizationReference = false;
        int32_t launchMode = 0;
        int32_t seed = 0;
    };

    // Model thread. Takes ownership of `contentNode` (may be null when the
    // clip has no content timeline).
    ClipEventNode(EngineObject* clip, double time, double duration, ClipContentTimelineNode* contentNode,
                  const Settings& settings);
    ~ClipEventNode() override;

    void processMessage(engine::uint messageId, const engine::Arguments* arguments) override;

    // Asked by the clip sequencers.
    virtual bool isInstrumentClip() const = 0;
    virtual double getFadeInTime() const = 0;

    ClipContentTimelineNode* contentNode;
    int32_t followAction;
    int32_t launchQuantization;
    double followActionDelay;
    bool useLoopStartAsQuantizationReference;
    int32_t launchMode;
    int32_t seed;
};

class NoteClipEventNode : public ClipEventNode {
public:
    // Takes ownership of `fadeEvents` (may be null).
    NoteClipEventNode(EngineObject* clip, double time, double duration, ClipContentTimelineNode* contentNode,
                      const Settings& settings, PlaybackEventList* fadeEvents);
    ~NoteClipEventNode() override;

    void processMessage(engine::uint messageId, const engine::Arguments* arguments) override;

    PlaybackEventList* fadeEvents;
    // Counts every new gain-ramp list.
    uint32_t fadeEventsVersion = 0;
};

class InstrumentNoteClipEventNode : public NoteClipEventNode {
public:
    using NoteClipEventNode::NoteClipEventNode;
    bool isInstrumentClip() const override { return true; }
    double getFadeInTime() const override { return 0.0; }
};

// A negative fade-in time starts the sound that many beats before the clip's
// time: startTime = time + min(fadeInTime, 0) in 32.32 beats.
class AudioNoteClipEventNode : public NoteClipEventNode {
public:
    AudioNoteClipEventNode(EngineObject* clip, double time, double duration, ClipContentTimelineNode* contentNode,
                           const Settings& settings, PlaybackEventList* fadeEvents, double fadeInTime);

    void processMessage(engine::uint messageId, const engine::Arguments* arguments) override;
    void updateStartTime() override;
    bool isInstrumentClip() const override { return false; }
    double getFadeInTime() const override { return fadeInTime; }

    double fadeInTime;
};

} // namespace tmo::core
