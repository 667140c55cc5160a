#pragma once

// TrackSequencerProcessor: the first stage of a track's playback chain. It
// decides, block by block, what the track plays (its arrangement, one
// launcher clip, nothing, or a recording into a launcher slot) and sends the
// clip events that start and stop it on its outport 0 (clip events, made
// with capacity 32). It runs the track's one queued launch action at its
// grid position, the playing clip's follow action when its time has run
// out, keeps launched clips in phase in the two continue launch modes, and
// restarts playback when the transport starts, stops, jumps or records, or
// when the playing clip's loop changes.
//
// Kinds sent: 0 start a clip, 1 stop it (after offset, with fade), 5 start
// the arrangement, 6 stop it, 7 back to the arrangement (after 5), 8
// relocate while stopped, 9/10 start/stop recording into a slot, 11 the
// playing clip's content changed.
//
// Launch actions (LaunchAction): the track node builds one from its launch
// messages and hands it over (`setPendingAction`), replacing any pending
// one. An action is tested at every grid point of the block (its due test;
// audio clips one tick early, so that they start 0.04 beat before the grid
// line with a 0.04-beat crossfade), before the grid (its immediate test)
// and, while the transport stands, by whether it may run then. Actions live
// in storage of the sequencer: building one allocates nothing.
//
// Reports: messages to the track's model object through the track node
// (24 queued clip, 25 queued stop, 26 queued return to the arrangement, 27
// the pending action ran) and notices in the track node's ring (5 launched
// or stopped, 6 slot recording, 9 back to the arrangement); the feedback
// record's playback kind, launch time and follow-action countdown.
//
// Made on the "Object Manager" thread; everything else on the audio thread,
// in the block or while the track node applies its messages. No allocation
// except the outport's doubling and the model messages' pooled records.

#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>

#include "engine/core/Context.h"
#include "engine/core/DynamicPortsProcessor.h"
#include "engine/event/Events.h"

namespace tmo::core {

class ClipEventNode;
class EngineObjectNode;
class MatrixSlotNode;
class SequencedTrack;
class TrackSequencerProcessor;

// Where a clip started on the master track puts its content's time
// signature (the transport's time-signature node); set by the track node.
class ClipTimeSignatureTarget {
public:
    virtual ~ClipTimeSignatureTarget() = default;
    // Audio thread: from the bar after `point` (its bar, plus one unless its
    // tick is 0; the block start without a point).
    virtual void setFromClip(const engine::Context* context, int32_t frame, const engine::BeatEvent* point,
                             ClipEventNode* clip) = 0;
};

// What a clip's content says of its timing, as the sequencers read it.
// `looping` needs a loop of positive length.
struct ClipTiming {
    bool looping = false;
    engine::BeatTime loopStart = 0;
    engine::BeatTime loopLength = 0;
    engine::BeatTime clipStart = 0;
    engine::BeatTime clipEnd = 0;
    uint32_t contentVersion = 0;

    static ClipTiming of(const ClipEventNode* clip) noexcept;
    engine::BeatTime loopEnd() const noexcept { return loopStart + loopLength; }
};

class TrackSequencerProcessor : public engine::DynamicPortsProcessor {
public:
    enum Mode : int32_t {
        arrangementMode = 0,
        launcherClipMode = 1,
        stoppedMode = 2,
        slotRecordingMode = 3,
    };
    // Messages to the track's model object.
    enum Report : uint32_t {
        QUEUED_CLIP_REPORT = 24,
        QUEUED_STOP_REPORT = 25,
        QUEUED_RETURN_REPORT = 26,
        ACTION_LAUNCHED_REPORT = 27,
    };
    // Follow-action types of the sequencer's own, beyond the enumeration.
    static constexpr int32_t PLAY_RECORDED = 256;
    static constexpr int32_t RECORD_NEXT_FREE_SLOT = 257;
    static constexpr engine::BeatTime CROSSFADE = 171798691;  // 0.04 beat

    // A queued launcher request (see the file note).
    class LaunchAction {
    public:
        virtual ~LaunchAction() = default;
        // Due at `point`? Out: the reference mode, offset and fade to run
        // with.
        virtual bool isDue(const engine::Context* context, const engine::BeatEvent& point, int32_t& referenceMode,
                           bool earlyAllowed, engine::BeatTime& offset, engine::BeatTime& fade) const = 0;
        // Due before the grid? Out: the fade.
        virtual bool isImmediate(const ClipEventNode* current, bool phaseValid, engine::BeatTime& fade) const
        {
            return false;
        }
        virtual void execute(const engine::BeatEvent* point, TrackSequencerProcessor& sequencer,
                             const engine::Context* context, int32_t referenceMode, engine::BeatTime offset,
                             engine::BeatTime fade) = 0;
        virtual bool runsWhileStopped() const { return false; }
        // The clip a clip launch targets (none for other actions).
        virtual const ClipEventNode* launchedClip() const { return nullptr; }
        virtual bool isClipLaunch() const { return false; }
    };

    TrackSequencerProcessor(const engine::PortLayout* layout, const engine::ProcessorCreationArgument* argument);
    ~TrackSequencerProcessor() override;

    engine::ProcessableAndProcessFunc chooseProcessFunc(engine::ProcessableOptions* options) override;
    void process(const engine::Context* context);

    void setTrackNode(SequencedTrack* node) noexcept { trackNode = node; }
    // What the track plays when the node is built; `clip` is the launcher
    // clip's node in launcherClipMode, else none.
    void setMode(int32_t newMode, EngineObjectNode* clip) noexcept;

    // Audio thread, between blocks: the new pending action, built in place
    // (any pending one is destroyed first).
    template <class A, class... Arguments>
    A* setPendingAction(Arguments&&... arguments)
    {
        static_assert(sizeof(A) <= ACTION_STORAGE && alignof(A) <= alignof(std::max_align_t));
        destroyPendingAction();
        A* action = ::new (static_cast<void*>(actionStorage)) A(std::forward<Arguments>(arguments)...);
        pendingAction = action;
        return action;
    }
    void destroyPendingAction() noexcept;
    LaunchAction* getPendingAction() const noexcept { return pendingAction; }

    // Audio thread, between blocks: the clip's node is about to go.
    void aboutToRemoveLauncherClip(ClipEventNode* clip);

    // Operations of the launch actions (audio thread, in the block).
    void launchClip(const engine::BeatEvent* point, ClipEventNode* clip, const engine::Context* context,
                    int32_t referenceMode, engine::BeatTime startOffset, engine::BeatTime offset,
                    engine::BeatTime fade, bool keepPending, int32_t launchMode);
    void startPlayback(const engine::BeatEvent* point, ClipEventNode* clip, const engine::Context* context,
                       engine::BeatTime positionInClip, bool setLaunchPosition, engine::BeatTime offset,
                       engine::BeatTime fade, bool keepPending);
    void recordIntoSlot(const engine::Context* context, const engine::BeatEvent* point, MatrixSlotNode* slot);
    void returnToArrangement(const engine::BeatEvent* point, const engine::Context* context);

    ClipEventNode* getCurrentClip() const noexcept { return currentClip; }
    ClipEventNode* getPreviousClip() const noexcept { return previousClip; }
    int32_t getMode() const noexcept { return mode; }
    bool isSounding() const noexcept { return sounding; }
    int32_t getStartedClipCount() const noexcept { return startedClipCount; }
    bool isFollowActionActive() const noexcept { return follow.active; }
    engine::BeatTime getFollowActionCountdown() const noexcept { return follow.countdown; }
    ClipEventNode* getFollowActionTarget() const noexcept { return follow.target; }

    SequencedTrack* trackNode = nullptr;
    // The clip the track starts with in launcherClipMode (setMode), kept for
    // the track node.
    EngineObjectNode* clipNode = nullptr;
    // A track with a note input keeps its arrangement playing while it
    // records armed.
    bool keepPlayingWhileRecording = true;
    bool armed = false;
    // Set when the track's activity changed: the next block takes up the
    // transport's position afresh.
    bool resyncRequested = true;
    // The master track's: clips started here set the transport's signature.
    ClipTimeSignatureTarget* timeSignatureTarget = nullptr;

private:
    static constexpr std::size_t ACTION_STORAGE = 64;

    struct FollowAction {
        bool active = false;
        engine::BeatTime countdown = 0;
        engine::BeatTime threshold = 0;
        int32_t type = 0;
        ClipEventNode* target = nullptr;
    };

    engine::EventBufferBase* output() const noexcept;
    void emit(int32_t kind, engine::time_fx1616 time, engine::BeatTime position, engine::BeatTime contentPosition,
              engine::BeatTime offset, engine::BeatTime fade, void* node, int32_t seed, bool arrangement);
    void runPending(const engine::BeatEvent* point, const engine::Context* context, int32_t referenceMode,
                    engine::BeatTime offset, engine::BeatTime fade);
    void stopCurrentPlayback(engine::time_fx1616 time, engine::BeatTime position, engine::BeatTime offset,
                             engine::BeatTime fade);
    void scheduleFollowAction(engine::time_fx1616 time, engine::BeatTime startPosition, int32_t type,
                              engine::BeatTime delay);
    ClipEventNode* resolveTarget(int32_t type);
    void advanceFollowAction(int32_t from, int32_t to);
    void fireFollowAction(int32_t frame);
    void checkClipTiming(const engine::BeatEvent& point);
    void clearFollowAction() noexcept { follow = FollowAction{}; }
    // A report to the track's model object: with the clip's model object
    // (none for no clip; the report is dropped when the model no longer owns
    // it), or with `flag`.
    void sendReport(uint32_t id, EngineObjectNode* clip, bool withObject, bool flag);
    void writeFeedbackOnSwitch(int32_t kind, engine::BeatTime launchTime);
    void writeFeedbackAtBlockEnd();
    engine::BeatTime continuousAt(int32_t frame) const noexcept;
    engine::BeatTime beatAt(int32_t frame) const noexcept;
    bool mutedWhileRecording() const noexcept;
    engine::BeatTime restartPosition(engine::BeatTime position) const noexcept;

    const engine::Context* context = nullptr;
    int32_t startedClipCount = 0;
    LaunchAction* pendingAction = nullptr;
    alignas(std::max_align_t) unsigned char actionStorage[ACTION_STORAGE];
    FollowAction follow;
    ClipEventNode* currentClip = nullptr;
    ClipEventNode* previousClip = nullptr;
    MatrixSlotNode* recordingSlot = nullptr;
    int32_t mode = stoppedMode;
    bool sounding = false;
    bool stopRequested = false;
    engine::BeatTime launchPosition = 0;
    ClipTiming cached;
    engine::BeatTime phase = 0;
    bool phaseValid = false;
};

// The actions, as the track node builds them from its launch messages.
class LaunchClipAction : public TrackSequencerProcessor::LaunchAction {
public:
    LaunchClipAction(ClipEventNode* target, ClipEventNode* current, bool useOptions, int32_t launchQuantization,
                     int32_t launchMode)
        : target(target), current(current), useOptions(useOptions), launchQuantization(launchQuantization),
          launchMode(launchMode)
    {
    }
    bool isDue(const engine::Context* context, const engine::BeatEvent& point, int32_t& referenceMode,
               bool earlyAllowed, engine::BeatTime& offset, engine::BeatTime& fade) const override;
    bool isImmediate(const ClipEventNode* playing, bool phaseValid, engine::BeatTime& fade) const override;
    void execute(const engine::BeatEvent* point, TrackSequencerProcessor& sequencer, const engine::Context* context,
                 int32_t referenceMode, engine::BeatTime offset, engine::BeatTime fade) override;
    bool runsWhileStopped() const override { return target == nullptr; }
    const ClipEventNode* launchedClip() const override { return target; }
    bool isClipLaunch() const override { return true; }

    ClipEventNode* target;   // none: stop the track
    ClipEventNode* current;  // the clip playing when the action was made
    bool useOptions;
    int32_t launchQuantization;
    int32_t launchMode;

private:
    bool dueIn(const engine::Context* context, const engine::BeatEvent& point, bool early, int32_t& referenceMode,
               engine::BeatTime& offset, engine::BeatTime& fade) const;
};

class LaunchClipFromBeatTimeAction : public TrackSequencerProcessor::LaunchAction {
public:
    LaunchClipFromBeatTimeAction(ClipEventNode* target, ClipEventNode* current, engine::BeatTime beatTime,
                                 bool shouldQuantize)
        : target(target), current(current), beatTime(beatTime), shouldQuantize(shouldQuantize)
    {
    }
    bool isDue(const engine::Context* context, const engine::BeatEvent& point, int32_t& referenceMode,
               bool earlyAllowed, engine::BeatTime& offset, engine::BeatTime& fade) const override;
    void execute(const engine::BeatEvent* point, TrackSequencerProcessor& sequencer, const engine::Context* context,
                 int32_t referenceMode, engine::BeatTime offset, engine::BeatTime fade) override;

    ClipEventNode* target;
    ClipEventNode* current;
    engine::BeatTime beatTime;
    bool shouldQuantize;

private:
    bool dueIn(const engine::Context* context, const engine::BeatEvent& point, bool early,
               engine::BeatTime& offset, engine::BeatTime& fade) const;
};

class RecordIntoSlotAction : public TrackSequencerProcessor::LaunchAction {
public:
    explicit RecordIntoSlotAction(MatrixSlotNode* slot) : slot(slot) {}
    bool isDue(const engine::Context* context, const engine::BeatEvent& point, int32_t& referenceMode,
               bool earlyAllowed, engine::BeatTime& offset, engine::BeatTime& fade) const override;
    void execute(const engine::BeatEvent* point, TrackSequencerProcessor& sequencer, const engine::Context* context,
                 int32_t referenceMode, engine::BeatTime offset, engine::BeatTime fade) override;

    MatrixSlotNode* slot;
};

class LaunchArrangementAction : public TrackSequencerProcessor::LaunchAction {
public:
    bool isDue(const engine::Context*, const engine::BeatEvent&, int32_t&, bool, engine::BeatTime&,
               engine::BeatTime&) const override
    {
        return true;
    }
    void execute(const engine::BeatEvent* point, TrackSequencerProcessor& sequencer, const engine::Context* context,
                 int32_t, engine::BeatTime, engine::BeatTime) override
    {
        sequencer.returnToArrangement(point, context);
    }
    bool runsWhileStopped() const override { return true; }
};

} // namespace tmo::core
