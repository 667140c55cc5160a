#pragma once

// ClipSequencerProcessor: the third stage of a track's playback chain. It
// turns the lane sequencer's commands (inport 0: clip events of kinds 0 start
// a launcher clip, 1 stop it, 5 start the arrangement, 6 stop it, 8 relocate
// while stopped) into the playback events the note lanes, the auto-monitor
// and the automation lanes read (outport 0, capacity 32):
//
//   0 start a clip in a slot at a content position, 1 final stop of a slot,
//   2 a further loop pass (third flag byte 1: an early audio pass that
//   overlaps the one still sounding by the fade length), 3 end of one pass,
//   12 a launch's offset and fade are over (the content starts), 13 fade-out
//   of a slot.
//
// Two slots let one clip fade out while the next one fades in; inside a slot
// the clip's content loop repeats pass by pass. While the arrangement plays
// it follows the arrangement's clip timeline itself: the clips under the
// playhead start and end as it crosses them (an audio clip with a negative
// fade-in time starts that much early and the clip it overlaps ends by a
// scheduled stop), and edits of the timeline or of a playing clip's loop
// re-synchronise at the next block (a loop edit at the block's first grid
// tick, at the content position the edited clip would have reached).
//
// Outport 1 is the clip gate (bool values, capacity 32): true while a slot
// holds an audio clip on a hybrid track. Outport 2 (capacity 32) carries a
// kind-4 event with the content's time signature at each loop restart of a
// launcher clip in slot 0, for the track recorder.
//
// Reports: every start posts the seed in use (12) and each pass its loop
// iteration (13) to the clip's model object; a stop posts 0 and -1. The
// track's feedback shows the current slot's loop iteration.
//
// Lengths that cannot be divided by (a loop of no length) do not loop.
// Input kinds other than 0, 1, 5, 6 and 8 stop the process ("Illegal
// state: should only have arrangement playback modes here").
//
// Made on the "Object Manager" thread; everything else on the audio thread
// (the block, the timeline's listener operations, destruction). No
// allocation except an outport's doubling and the reports' pooled records.

#include <cstdint>

#include "engine/core/Context.h"
#include "engine/core/PortLayout.h"
#include "engine/event/Events.h"
#include "engine/port/Inport.h"
#include "engine/port/Outport.h"
#include "tmo/sequencer/EventSequencerProcessorImpl.h"

namespace tmo::core {

class ClipEventNode;
class EngineObjectNode;

// Where the clip sequencer's reports to a clip's model object go. The
// default sends them through the engine's node manager.
class ClipReportTarget {
public:
    virtual ~ClipReportTarget() = default;
    // Audio thread: message `id` (12 seed, 13 loop iteration) with `value`.
    virtual void report(ClipEventNode* clip, uint32_t id, int32_t value) = 0;
    static ClipReportTarget& engineDefault();
};

class ClipSequencerProcessor final
    : public BeatTimeEventSequencerProcessor<ClipSequencerProcessor, engine::ClipEvent, engine::ClipEvent,
                                             PlayingEvent, 4> {
    using Base =
        BeatTimeEventSequencerProcessor<ClipSequencerProcessor, engine::ClipEvent, engine::ClipEvent, PlayingEvent, 4>;
    friend Base;
    friend EventSequencerProcessorImpl<ClipSequencerProcessor, engine::ClipEvent, engine::ClipEvent, PlayingEvent, 4>;

public:
    static constexpr engine::BeatTime UNSET = INT64_MIN;
    static constexpr uint32_t SEED_REPORT = 12;
    static constexpr uint32_t LOOP_ITERATION_REPORT = 13;

    // The layout is fixed (in: clip events; out: clip events, bool values,
    // clip events) and not read.
    ClipSequencerProcessor(const engine::PortLayout* layout, const engine::ProcessorCreationArgument* argument);
    ~ClipSequencerProcessor() override;

    engine::ProcessableAndProcessFunc chooseProcessFunc(engine::ProcessableOptions* options) override;
    engine::Inport* getInport(engine::uint index) override { return index == 0 ? &inport : nullptr; }
    engine::Outport* getOutport(engine::uint index) override;
    engine::uint getNumInports() override { return 1; }
    engine::uint getNumOutports() override { return 3; }

    // The track's "track_type" value: 0 instrument, 1 audio, 2 hybrid.
    void setTrackType(int32_t type) noexcept { trackType = type; }
    // The arrangement's clip timeline (an event timeline node), or none.
    void setLane(EngineObjectNode* node) noexcept;
    void setReportTarget(ClipReportTarget* target) noexcept { reports = target; }
    // Audio thread, between blocks: `clip`'s node is about to go. A slot
    // playing it stops at once at the next block's start, a start waiting
    // for it is dropped; afterwards nothing refers to it.
    void forgetClip(ClipEventNode* clip) noexcept;

    // The loop iteration of the pass sounding in the current slot; -1 when
    // the slot is free.
    int32_t getClipCounter() const noexcept;

    // For tests and the track.
    ClipEventNode* getSlotClip(int32_t slot) const noexcept { return slots[slot & 1].clip; }
    int32_t getCurrentSlot() const noexcept { return currentSlot; }
    bool isArrangementActive() const noexcept { return arrangement; }

private:
    struct LoopRecord {
        bool looping = false;
        engine::BeatTime loopStart = 0;
        engine::BeatTime loopEnd = 0;
        engine::BeatTime startMarker = 0;
        engine::BeatTime clipPosition = 0;

        bool operator==(const LoopRecord&) const = default;
        engine::BeatTime length() const noexcept { return loopEnd - loopStart; }
    };

    struct Slot {
        ClipEventNode* clip = nullptr;
        int32_t seed = 0;
        int32_t iteration = 0;
        int32_t reportedIteration = -1;
        LoopRecord loop;
        LoopRecord loopAtStart;
        engine::BeatTime audioLoopFade = 0;
        int32_t startCount = 0;
        engine::BeatTime contentPosition = 0;
        engine::BeatTime secondClockOffset = 0;
        bool nextPassStartedEarly = false;
        bool busy = false;
        bool holdsAudio = false;
        bool loopEditPending = false;
        bool forgotten = false;
        engine::BeatTime pendingLoopStart = 0;
        engine::BeatTime pendingLoopEnd = 0;
        engine::BeatTime offset = 0;
        engine::BeatTime fade = 0;
    };

    // Events of one span, sent in time order at its end.
    struct SpanEvents {
        static constexpr int CAPACITY = 16;
        engine::ClipEvent events[CAPACITY];
        int count = 0;
    };

    // Hooks of the block routine.
    const engine::EventBufferBase* getInputEvents() const { return inport.getEvents(); }
    void beginBlock();
    void stopPlayingEvents(engine::time_fx1616 time, engine::BeatTime beat);
    void resynchronise();
    void beforeInputEvents();
    void handleInputEvent(const engine::ClipEvent& event);
    void playSpan(engine::time_fx1616 from, engine::time_fx1616 to);

    // The arrangement.
    void startAt(engine::time_fx1616 time, engine::BeatTime beat, engine::BeatTime at);
    void processSpan(engine::time_fx1616 from, engine::time_fx1616 to);
    void advanceSpan(engine::time_fx1616 from, engine::time_fx1616 to);
    void startUnderPlayhead(engine::time_fx1616 time, engine::BeatTime beat, ClipEventNode* clip,
                            engine::BeatTime offset);
    void endPlayingUpTo(engine::BeatTime limit, engine::time_fx1616 from, engine::time_fx1616 to);
    void startPlayingEvent(engine::time_fx1616 time, engine::BeatTime beat, ClipEventNode* clip,
                           engine::BeatTime offset);
    void stopPlayingEventAt(engine::time_fx1616 time, engine::BeatTime beat, std::size_t index, bool defer);

    // The slots.
    void doSendStartEventImpl(engine::time_fx1616 time, engine::BeatTime beat, ClipEventNode* clip,
                              engine::BeatTime offset);
    void startClipInSlot(engine::time_fx1616 time, engine::BeatTime beat, ClipEventNode* clip,
                         engine::BeatTime contentPosition, engine::BeatTime offset, engine::BeatTime fade,
                         int32_t seed);
    engine::ClipEvent makeStartEvent(engine::time_fx1616 time, engine::BeatTime beat, int32_t slot,
                                     engine::BeatTime contentPosition, engine::BeatTime fadeIn, bool pass,
                                     bool early, int32_t seedHint);
    // Stops the slot that is not current when it is busy, else the current
    // one; `which` (0 or 1) names the slot instead.
    void doSendStopEventImpl(engine::time_fx1616 time, engine::BeatTime beat, SpanEvents* into,
                             int32_t which = -1);
    void scheduleDelayedFadeAndStop(const engine::ClipEvent& event);
    void processBetweenInputEventsImpl(engine::time_fx1616 from, engine::time_fx1616 to);
    void playLoopPasses(int32_t index, engine::time_fx1616 from, engine::time_fx1616 to, SpanEvents& events);
    void checkLoopEdits();

    // Helpers.
    engine::ClipEvent baseEvent(int32_t kind, engine::time_fx1616 time, engine::BeatTime beat, int32_t slot) const;
    void emit(const engine::ClipEvent& event, SpanEvents* into);
    void setGate(engine::time_fx1616 time, bool value);
    bool gateValue() const noexcept;
    void report(ClipEventNode* clip, uint32_t id, int32_t value);
    engine::BeatTime secondClockAt(engine::time_fx1616 time) const noexcept;
    engine::BeatTime adjustForTransportLoop(engine::BeatTime beat) const noexcept;
    static LoopRecord loopRecordOf(const ClipEventNode* clip) noexcept;
    static ClipEventNode* clipAt(EventNode* node) noexcept;

    engine::EventInport inport;
    engine::EventOutport playbackOut;
    engine::DiscreteParameterOutport gateOut;
    engine::EventOutport restartOut;

    EventTimelineNode* arrangementTimeline = nullptr;
    int32_t trackType = 0;
    ClipReportTarget* reports;

    Slot slots[2];
    int32_t currentSlot = 0;
    bool crossfade = false;
    bool arrangement = false;
    engine::BeatTime finalStopCountdown = UNSET;
    engine::BeatTime fadeStartCountdown = UNSET;
    engine::BeatTime delayedStartCountdown = UNSET;
    ClipEventNode* delayedClip = nullptr;
    engine::BeatTime delayedContentPosition = 0;
};

} // namespace tmo::core
