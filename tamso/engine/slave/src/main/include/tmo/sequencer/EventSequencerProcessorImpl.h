#pragma once

// The class templates every event sequencer is built from: the clip
// sequencer and the automation event sequencers.
//
// `EventSequencerProcessorImpl` keeps what a sequencer knows of the timeline
// it plays: the playhead (`position`, in the timeline's own beats), the
// cursor over the timeline's events (the last event whose sort position is
// at or before the playhead), the loop taken from a cue-marker timeline, the
// events it is sounding (`playingEvents`) and the flags the listener
// operations leave for the next block. `BeatTimeEventSequencerProcessor`
// adds the conversions between block times (frames x 256) and beats and the
// block routine that both kinds of sequencer share:
//
//   1. store the context, empty the outputs (`beginBlock`);
//   2. a located transport ends what sounds (`stopPlayingEvents`);
//   3. a detached timeline stops playback without touching the timeline;
//   4. edits seen since the last block re-synchronise (`resynchronise`);
//   5. the final class's own step before the input (`beforeInputEvents`);
//   6. the span before the first input event, then each input event
//      (`handleInputEvent`) and the span up to the next one (`playSpan`);
//      spans are clamped to the block, an event keeps its own time;
//   7. on the report tick, the playhead into the timeline's play-position
//      cell.
//
// The templates take the final class first and call its members directly
// (no virtual dispatch in the block). The final class provides, besides the
// processor's port operations and `chooseProcessFunc`:
//   const engine::EventBufferBase* getInputEvents() const;
//   void beginBlock();
//   void stopPlayingEvents(engine::time_fx1616 time, engine::BeatTime beat);
//   void resynchronise();
//   void beforeInputEvents();
//   void handleInputEvent(const InEvent& event);
//   void playSpan(engine::time_fx1616 from, engine::time_fx1616 to);
//
// Time: the beat distance between two frames comes from the context's
// continuous position table (it neither wraps nor jumps), else from the
// tempo while the transport moves (the whole block: the context's chunk
// advance), else 0. The frame at which a distance is reached is searched in
// the table (halving down to 16 entries, then a linear scan); without a
// table the span's start stands for it.
//
// Threads: everything on the audio thread: the block, the listener
// operations (while the timeline applies its edits) and destruction of a
// registered sequencer. No allocation except the playing-event list growing
// past `ReservedPlaying`.

#include <cstdint>
#include <vector>

#include "engine/core/Context.h"
#include "engine/event/EventBuffer.h"
#include "engine/event/Events.h"
#include "tmo/engine/BeatTimeConversion.h"
#include "tmo/event/EventNode.h"
#include "tmo/timeline/EventTimelineNode.h"
#include "tmo/sequencer/EventSequencerProcessor.h"

namespace tmo::core {

template <class Final, class InEvent, class OutEvent, class Playing, int ReservedPlaying>
class EventSequencerProcessorImpl : public EventSequencerProcessor {
public:
    EventSequencerProcessorImpl() { playingEvents.reserve(ReservedPlaying); }
    ~EventSequencerProcessorImpl() override { detach(); }

    void timelineDetached() final { timelineGone = true; }

    void eventAdded(int32_t, EventNode* node) final
    {
        eventsChanged = true;
        for (Playing& event : playingEvents) {
            if (event.node == node) {
                event.removed = false;
            }
        }
    }

    void eventRemoved(int32_t, EventNode* node) final
    {
        eventsChanged = true;
        for (Playing& event : playingEvents) {
            if (event.node == node) {
                event.removed = true;
            }
        }
    }

    void eventsInvalidated() final
    {
        eventsChanged = true;
        for (Playing& event : playingEvents) {
            event.removed = true;
        }
    }

    void eventChanged(EventNode* node, bool restart) final
    {
        eventsChanged = true;
        for (Playing& event : playingEvents) {
            if (event.node == node) {
                event.end = node->time + node->duration;
                if (restart) {
                    event.changed = true;
                }
            }
        }
    }

    void setCueMarkerTimeline(CueMarkerTimelineNode* timeline) final
    {
        cueMarkerTimeline = timeline;
        copyLoopState(timeline);
    }

    // For tests and owners.
    bool isPlaying() const noexcept { return playing; }
    engine::BeatTime getPosition() const noexcept { return position; }
    int32_t getCursor() const noexcept { return cursor; }
    EventTimelineNode* getRegisteredTimeline() const noexcept { return registeredTimeline; }
    const std::vector<Playing>& getPlayingEvents() const noexcept { return playingEvents; }

protected:
    // The loop of `timeline` (none: no loop). Start: the loop region's
    // position; end: plus its duration.
    void copyLoopState(CueMarkerTimelineNode* timeline) noexcept
    {
        if (timeline != nullptr && timeline->loopRegionNode != nullptr) {
            loopEnabled = timeline->isLoopEnabled;
            loopStart = timeline->loopRegionNode->time;
            loopEnd = loopStart + timeline->loopRegionNode->duration;
        } else {
            loopEnabled = false;
            loopStart = 0;
            loopEnd = 0;
        }
    }

    // Leaves the registered timeline's listener slot and shows the timeline
    // as stopped; nothing once the timeline is gone.
    void detach() noexcept
    {
        if (registeredTimeline != nullptr && !timelineGone) {
            registeredTimeline->removeListener(this);
            registeredTimeline->publishPlayPosition(-1.0f);
        }
    }

    // Becomes a listener of `timeline` (when a slot is free) and plays it.
    void registerOn(EventTimelineNode* timeline) noexcept
    {
        registeredTimeline = timeline;
        if (timeline != nullptr) {
            timeline->addListener(this);
        }
    }

    // Forgets the timeline, its cue markers and the loop.
    void clearTimelineState() noexcept
    {
        cueMarkerTimeline = nullptr;
        copyLoopState(nullptr);
        registeredTimeline = nullptr;
        readTimeline = nullptr;
        cursor = -1;
    }

    std::size_t eventCount() const noexcept { return readTimeline != nullptr ? readTimeline->getEventCount() : 0; }
    EventNode* eventAt(int32_t index) const noexcept { return readTimeline->getEvent(std::size_t(index)); }
    // Where an event is ordered and started: its start time (before its time
    // for audio clips that fade in early).
    static engine::BeatTime sortPositionOf(const EventNode* node) noexcept { return node->startTime; }
    bool hasEventAfterCursor() const noexcept { return std::size_t(cursor + 1) < eventCount(); }

    // The last event whose sort position is at or before `at`, -1 for none.
    int32_t findCursor(engine::BeatTime at) const noexcept
    {
        int32_t found = -1;
        const std::size_t count = eventCount();
        while (std::size_t(found + 1) < count && sortPositionOf(eventAt(found + 1)) <= at) {
            ++found;
        }
        return found;
    }

    bool isPlayingNode(const EventNode* node) const noexcept
    {
        for (const Playing& event : playingEvents) {
            if (event.node == node) {
                return true;
            }
        }
        return false;
    }

    // The playing event that ends first (ties: the lower index).
    void recomputeEarliestEnd() noexcept
    {
        earliestEndIndex = -1;
        earliestEnd = INT64_MAX;
        for (std::size_t i = 0; i < playingEvents.size(); ++i) {
            if (playingEvents[i].end < earliestEnd) {
                earliestEnd = playingEvents[i].end;
                earliestEndIndex = int32_t(i);
            }
        }
    }

    bool playing = false;
    const engine::Context* context = nullptr;
    engine::BeatTime position = 0;
    engine::time_fx1616 currentTime = 0;
    EventTimelineNode* registeredTimeline = nullptr;
    EventTimelineNode* readTimeline = nullptr;
    int32_t cursor = -1;
    CueMarkerTimelineNode* cueMarkerTimeline = nullptr;
    bool loopEnabled = false;
    engine::BeatTime loopStart = 0;
    engine::BeatTime loopEnd = 0;
    int32_t earliestEndIndex = -1;
    engine::BeatTime earliestEnd = 0;
    std::vector<Playing> playingEvents;
    bool timelineGone = false;
    bool eventsChanged = false;
    bool isClipAutomation = false;
    bool relocateMode = false;
};

template <class Final, class InEvent, class OutEvent, class Playing, int ReservedPlaying>
class BeatTimeEventSequencerProcessor
    : public EventSequencerProcessorImpl<Final, InEvent, OutEvent, Playing, ReservedPlaying> {
    using Base = EventSequencerProcessorImpl<Final, InEvent, OutEvent, Playing, ReservedPlaying>;

public:
    // The block routine (see the file note).
    void process(const engine::Context* blockContext)
    {
        Final& self = static_cast<Final&>(*this);
        this->context = blockContext;
        this->currentTime = 0;
        self.beginBlock();
        if (blockContext->transportPositionSet) {
            self.stopPlayingEvents(0, blockStartBeat());
        }
        if (this->timelineGone) {
            if (this->playing) {
                this->playing = false;
                self.stopPlayingEvents(0, blockStartBeat());
            }
            this->clearTimelineState();
            this->timelineGone = false;
        }
        if (this->eventsChanged) {
            this->eventsChanged = false;
            self.resynchronise();
        }
        self.beforeInputEvents();

        const engine::EventBufferBase* input = self.getInputEvents();
        const uint32_t count = input != nullptr ? input->count : 0;
        const engine::time_fx1616 end = blockEnd();
        const engine::time_fx1616 first = count > 0 ? clampToBlock(input->timeAt(0)) : end;
        if (first > 0) {
            self.playSpan(0, first);
        }
        for (uint32_t i = 0; i < count; ++i) {
            const InEvent& event = input->template event<InEvent>(i);
            const engine::time_fx1616 next = i + 1 < count ? clampToBlock(input->timeAt(i + 1)) : end;
            self.handleInputEvent(event);
            const engine::time_fx1616 from = clampToBlock(event.time);
            if (from < next) {
                self.playSpan(from, next);
            }
        }

        if (this->registeredTimeline != nullptr && this->playing && blockContext->uiUpdateDue) {
            this->registeredTimeline->publishPlayPosition(float(double(this->position) / 4294967296.0));
        }
        this->context = nullptr;
    }

protected:
    int32_t blockFrames() const noexcept { return int32_t(this->context->chunkLength); }
    engine::time_fx1616 blockEnd() const noexcept { return blockFrames() * 256; }
    engine::time_fx1616 clampToBlock(engine::time_fx1616 time) const noexcept
    {
        return time < 0 ? 0 : (time > blockEnd() ? blockEnd() : time);
    }

    // The arrangement position at the block's start and at a block time.
    engine::BeatTime blockStartBeat() const noexcept { return this->context->getBeatTimeAt(0); }
    engine::BeatTime beatAt(engine::time_fx1616 time) const noexcept
    {
        const int32_t frame = time < 0 ? 0 : time >> 8;
        const int32_t last = blockFrames() - 1;
        if (frame > last && last >= 0) {
            // The block's end: one frame past the last entry of the table.
            return this->context->getBeatTimeAt(last) + (continuousAt(frame) - continuousAt(last));
        }
        return this->context->getBeatTimeAt(frame);
    }

    // Beats from the start of the block to frame `frame` (0 ... block
    // length) on the continuous axis.
    engine::BeatTime continuousAt(int32_t frame) const noexcept
    {
        const engine::Context& c = *this->context;
        const int32_t n = blockFrames();
        if (c.timelineTimeTable != nullptr) {
            const engine::BeatTime base = c.timelineTimeTable[0];
            if (frame >= n) {
                return c.chunkAdvance;
            }
            return c.timelineTimeTable[tableIndex(frame < 0 ? 0 : frame)] - base;
        }
        if (!c.advancing) {
            return 0;
        }
        if (frame >= n && c.chunkAdvance != 0) {
            return c.chunkAdvance;
        }
        const double tempo = c.tempo != nullptr ? *c.tempo : 0.0;
        return c.sampleRate > 0 ? engine::BeatTime(double(frame) * 4294967296.0 / 60.0 * tempo / c.sampleRate) : 0;
    }

    // Beats from frame `from` to frame `to`.
    engine::BeatTime beatsBetweenFrames(int32_t from, int32_t to) const noexcept
    {
        return continuousAt(to) - continuousAt(from);
    }
    // Beats from a span's first frame to its last one.
    engine::BeatTime beatsToLastFrame(engine::time_fx1616 from, engine::time_fx1616 to) const noexcept
    {
        const int32_t last = (to >> 8) - 1;
        return last > (from >> 8) ? beatsBetweenFrames(from >> 8, last) : 0;
    }
    // Beats the playhead moves over the span [from, to).
    engine::BeatTime spanBeats(engine::time_fx1616 from, engine::time_fx1616 to) const noexcept
    {
        return to > from ? beatsBetweenFrames(from >> 8, to >> 8) : 0;
    }

    // The block time (a whole frame) within [from, to) at which the playhead
    // has moved `distance` beats from `from`: the span's start without a
    // table or for a distance not above 0; `to` when the span ends first.
    engine::time_fx1616 timeAtDistance(engine::time_fx1616 from, engine::time_fx1616 to,
                                       engine::BeatTime distance) const noexcept
    {
        if (this->context->timelineTimeTable == nullptr || distance <= 0) {
            return from;
        }
        int32_t low = from >> 8;
        int32_t high = (to >> 8) - 1;  // last frame of the span
        if (high < low) {
            return from;
        }
        // A countdown that saturated (a fade that never ends) is beyond every
        // frame; the sum must not wrap to before the span.
        const engine::BeatTime target = saturatingAdd(continuousAt(low), distance);
        if (continuousAt(high) < target) {
            return to;
        }
        while (high - low + 1 > 16) {
            const int32_t middle = low + (high - low) / 2;
            if (continuousAt(middle) >= target) {
                high = middle;
            } else {
                low = middle + 1;
            }
        }
        while (low < high && continuousAt(low) < target) {
            ++low;
        }
        const engine::time_fx1616 time = low * 256;
        return time < from ? from : time;
    }

private:
    int32_t tableIndex(int32_t frame) const noexcept
    {
        const double factor = this->context->oversamplingFactor;
        return factor > 1.0 ? int32_t(double(frame) / factor) : frame;
    }
};

} // namespace tmo::core
