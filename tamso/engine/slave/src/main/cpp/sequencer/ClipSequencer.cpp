/*
 * Turns clip starts and stops, either single or read from an arrangement timeline, into timed
 * playback events for two slots, so that an old clip can sound on while a new one begins. Input
 * events enter at handleInputEvent, and playSpan covers the stretches between them. An arrangement
 * moves through processSpan and advanceSpan, which keep the list of playing clips, while loop
 * passes, fades and delayed stops come from processBetweenInputEventsImpl. The paths share
 * currentSlot, crossfade and the countdowns, so the order of stops and starts decides which slot
 * is touched. beginBlock has to run before a block's events, because it clears the output buffers.
 */
#include "base/core/Assertions.h"
#include "base/core/String.h"
#include "base/core/Thread.h"
#include "engine/core/Arguments.h"
#include "engine/core/Engine.h"
#include "engine/event/EventBuffer.h"
#include "tmo/engine/BeatTimeConversion.h"
#include "tmo/timeline/ClipContentTimelineNode.h"
#include "tmo/timeline/ClipEventNode.h"
#include "tmo/sequencer/ClipSequencerProcessor.h"
#include "tmo/engine/EngineObject.h"
#include "tmo/engine/NodeManager.h"
#include "tmo/engine/TamsoEngine.h"

namespace tmo::core {

namespace {

constexpr const char* SOURCE_FILE = "tamso/engine/slave/src/main/cpp/sequencer/ClipSequencer";
constexpr engine::BeatTime EIGHTH_BEAT = engine::BeatTime(1) << 29;
constexpr engine::BeatTime QUARTER_BEAT = engine::BeatTime(1) << 30;
constexpr int32_t HYBRID_TRACK = 2;

[[noreturn]] void illegalState(const char* text, int line)
{
    base::core::abortWithPrefixedMessage("Illegal state: ", base::core::String(text), SOURCE_FILE, line);
}

// value mod length in [0, length); length > 0.
engine::BeatTime wrapInto(engine::BeatTime value, engine::BeatTime length) noexcept
{
    // The remainder takes the sign of the value, so -3 with length 8 gives -3 here and 5 after the
    // correction.
    const engine::BeatTime r = value % length;
    return r < 0 ? r + length : r;
}

// A clip that is not an instrument clip counts as audio; no clip at all does not.
bool holdsAudio(const ClipEventNode* clip) noexcept
{
    return clip != nullptr && !clip->isInstrumentClip();
}

// The content's time-signature record as the playback events carry it.
void copyTimeSignature(const ClipEventNode* clip, engine::ClipEvent& event) noexcept
{
    // Without content the event keeps the time signature that baseEvent gave it.
    const ClipContentTimelineNode* content = clip != nullptr ? clip->contentNode : nullptr;
    if (content == nullptr) {
        return;
    }
    event.timeSignature = {content->timeSignatureDerivedPosition, uint32_t(content->timeSignature)};
    event.timeSignatureExtra = double(content->timeSignatureDerivedCount);
    event.timeSignatureFlag = content->timeSignatureDerivedValid ? 1 : 0;
}

// Reports through the engine's node manager (none without an engine).
class NodeManagerReports final : public ClipReportTarget {
public:
    void report(ClipEventNode* clip, uint32_t id, int32_t value) override
    {
        // The cast yields null both when there is no engine and when it is of another type, and
        // the report is then dropped.
        auto* engine = dynamic_cast<TamsoEngine*>(engine::Engine::instance);
        NodeManager* manager = engine != nullptr ? engine->getNodeManager() : nullptr;
        if (manager == nullptr || clip->getEngineObject() == nullptr) {
            return;
        }
        auto* arguments = new engine::ArgumentsToObject();
        arguments->addInt(value);
        manager->sendMessageToComponent(clip->getEngineObject(), id, arguments);
    }
};

} // namespace

ClipReportTarget& ClipReportTarget::engineDefault()
{
    // Built on first use and kept until the program ends, so processors can hold a plain pointer
    // to it.
    static NodeManagerReports reports;
    return reports;
}

ClipSequencerProcessor::ClipSequencerProcessor(const engine::PortLayout*, const engine::ProcessorCreationArgument*)
    : playbackOut(22, 32), gateOut(26, 32), restartOut(22, 32), reports(&ClipReportTarget::engineDefault())
{
    // Gives the gate a first value, so that gateValue has an event to read and setGate has one to
    // replace at a block's start.
    gateOut.getBuffer()->append(engine::BoolEvent{engine::kCarriedOver, false});
}

ClipSequencerProcessor::~ClipSequencerProcessor() = default;

engine::ProcessableAndProcessFunc ClipSequencerProcessor::chooseProcessFunc(engine::ProcessableOptions*)
{
    return engine::ProcessableAndProcessFunc::of<ClipSequencerProcessor>(this, &ClipSequencerProcessor::process);
}

engine::Outport* ClipSequencerProcessor::getOutport(engine::uint index)
{
    switch (index) {
    case 0:
        return &playbackOut;
    case 1:
        return &gateOut;
    case 2:
        return &restartOut;
    default:
        return nullptr;
    }
}

void ClipSequencerProcessor::setLane(EngineObjectNode* node) noexcept
{
    // Only stores the timeline (null if the node is of another type). It is registered and read
    // from the next startArrangement event on.
    arrangementTimeline = dynamic_cast<EventTimelineNode*>(node);
}

// Gives the pass last reported, not slot.iteration, which makeStartEvent has already moved on to
// the next pass. An idle slot gives -1.
int32_t ClipSequencerProcessor::getClipCounter() const noexcept
{
    const Slot& slot = slots[currentSlot];
    return slot.busy ? slot.reportedIteration : -1;
}

// ------------------------------------------------------------------ helpers

ClipSequencerProcessor::LoopRecord ClipSequencerProcessor::loopRecordOf(const ClipEventNode* clip) noexcept
{
    LoopRecord record;
    if (clip == nullptr) {
        return record;
    }
    // Set before the cue markers are looked up, so a clip without markers still yields its
    // position.
    record.clipPosition = clip->time;
    const ClipCueMarkerTimelineNode* cues =
        clip->contentNode != nullptr ? clip->contentNode->cueMarkerTimelineNode : nullptr;
    if (cues == nullptr) {
        return record;
    }
    if (cues->loopRegionNode != nullptr) {
        record.loopStart = cues->loopRegionNode->time;
        // Saturating, so a very long region ends at the limit instead of wrapping to a negative
        // end, which would switch looping off.
        record.loopEnd = saturatingAdd(record.loopStart, cues->loopRegionNode->duration);
    }
    // A loop of no length cannot be divided into passes: it does not loop.
    record.looping = cues->isLoopEnabled && record.loopEnd > record.loopStart;
    if (cues->startMarkerNode != nullptr) {
        record.startMarker = cues->startMarkerNode->time;
    }
    return record;
}

// The cast is unchecked: callers may pass only nodes that are clips, or null.
ClipEventNode* ClipSequencerProcessor::clipAt(EventNode* node) noexcept
{
    return static_cast<ClipEventNode*>(node);
}

engine::ClipEvent ClipSequencerProcessor::baseEvent(int32_t kind, engine::time_fx1616 time, engine::BeatTime beat,
                                                    int32_t slot) const
{
    engine::ClipEvent event{};
    event.time = time;
    event.position = beat;
    // Stays in the event unless copyTimeSignature overwrites it.
    event.timeSignature = {0, 0xFFFFFFFFu};
    event.kind = kind;
    event.slot = slot;
    event.flags[1] = arrangement ? 1 : 0;
    return event;
}

// With a collection the event waits to be sorted by time with the others of its span. Without one,
// or once it is full, the event goes straight to the port instead of being lost.
void ClipSequencerProcessor::emit(const engine::ClipEvent& event, SpanEvents* into)
{
    if (into != nullptr && into->count < SpanEvents::CAPACITY) {
        into->events[into->count++] = event;
        return;
    }
    playbackOut.getBuffer()->append(event);
}

// The last event in the buffer is the value in force; an empty buffer reads as off.
bool ClipSequencerProcessor::gateValue() const noexcept
{
    const engine::EventBufferBase* buffer = gateOut.getBuffer();
    return buffer->count > 0 && buffer->event<engine::BoolEvent>(buffer->count - 1).value;
}

void ClipSequencerProcessor::setGate(engine::time_fx1616 time, bool value)
{
    engine::EventBufferBase* buffer = gateOut.getBuffer();
    if (buffer->count == 1 && buffer->timeAt(0) == engine::kCarriedOver && time <= 0) {
        // A change at the block's start replaces the value carried over.
        buffer->event<engine::BoolEvent>(0).value = value;
        return;
    }
    buffer->append(engine::BoolEvent{time, value});
}

void ClipSequencerProcessor::report(ClipEventNode* clip, uint32_t id, int32_t value)
{
    if (clip != nullptr && reports != nullptr) {
        reports->report(clip, id, value);
    }
}

// The low 8 bits of a time are a fraction of a frame, so time 512 is frame 2. Negative times count
// as the block's start.
engine::BeatTime ClipSequencerProcessor::secondClockAt(engine::time_fx1616 time) const noexcept
{
    return context->blockTimelineTime + continuousAt(time < 0 ? 0 : time >> 8);
}

// Takes off one loop length from the loop end on: with a loop from 4 to 8, beat 9 becomes 5 and
// beat 8 becomes 4.
engine::BeatTime ClipSequencerProcessor::adjustForTransportLoop(engine::BeatTime beat) const noexcept
{
    if (context->loopEnabled && context->loopStart < context->loopEnd && beat >= context->loopEnd) {
        return beat - (context->loopEnd - context->loopStart);
    }
    return beat;
}

// ------------------------------------------------------------------ block hooks

void ClipSequencerProcessor::forgetClip(ClipEventNode* clip) noexcept
{
    if (clip == nullptr) {
        return;
    }
    for (Slot& slot : slots) {
        if (slot.clip == clip) {
            slot.forgotten = true;
        }
    }
    if (delayedClip == clip) {
        delayedStartCountdown = UNSET;
        delayedClip = nullptr;
        delayedContentPosition = 0;
    }
}

void ClipSequencerProcessor::beginBlock()
{
    playbackOut.getBuffer()->clear();
    restartOut.getBuffer()->clear();
    // Keeps the last value as the one event that setGate may overwrite at the block's start.
    gateOut.carryOverLastEvent();
    for (int32_t index = 0; index < 2; ++index) {
        if (slots[index].forgotten) {
            // Comes after the buffers were cleared, so the stop belongs to the new block. The
            // index is passed because doSendStopEventImpl would otherwise choose a slot by itself.
            doSendStopEventImpl(0, blockStartBeat(), nullptr, index);
        }
    }
}

void ClipSequencerProcessor::handleInputEvent(const engine::ClipEvent& event)
{
    const engine::time_fx1616 time = clampToBlock(event.time);
    switch (event.kind) {
    case engine::ClipEvent::startClip: {
        auto* clip = static_cast<ClipEventNode*>(event.node);
        // A clip without content has nothing to play.
        if (clip == nullptr || clip->contentNode == nullptr) {
            return;
        }
        startClipInSlot(time, event.position, clip, event.contentPosition, event.offset, event.fade, event.seed);
        // The content start is announced only after offset and fade have passed. With content
        // position 0, offset 1 and fade 1, contentStarts follows two beats later and carries
        // position 2.
        const engine::BeatTime delay = saturatingAdd(event.offset, event.fade);
        if (delay > 0) {
            delayedStartCountdown = delay;
            delayedClip = clip;
            delayedContentPosition = saturatingAdd(event.contentPosition, delay);
        } else {
            engine::ClipEvent starts = baseEvent(engine::ClipEvent::contentStarts, time, event.position, currentSlot);
            starts.contentPosition = event.contentPosition;
            starts.node = clip;
            emit(starts, nullptr);
        }
        break;
    }
    case engine::ClipEvent::stopClip:
        scheduleDelayedFadeAndStop(event);
        break;
    case engine::ClipEvent::startArrangement:
        // Set before the starts below, because baseEvent puts it in the flags and makeStartEvent
        // leaves out the time signature while it is on.
        arrangement = true;
        detach();
        clearTimelineState();
        registerOn(arrangementTimeline);
        readTimeline = arrangementTimeline;
        cursor = 0;
        startAt(time, event.position, event.position);
        // startAt picks the clips by the event's nominal beat. Later spans measure from the frame
        // where the event really falls, so the difference is added: nominal 4 on a frame at 4.01
        // adds 0.01.
        position += beatAt(time) - event.position;
        break;
    case engine::ClipEvent::stopArrangement:
        // A crossfade may still be waiting to stop the older slot. It is stopped first, while
        // doSendStopEventImpl still finds it as the busy slot that is not current; the stops below
        // then reach the tracked clip.
        if (finalStopCountdown != UNSET) {
            finalStopCountdown = UNSET;
            doSendStopEventImpl(0, blockStartBeat(), nullptr);
        }
        if (playing) {
            playing = false;
            stopPlayingEvents(time, event.position);
        }
        detach();
        clearTimelineState();
        // Cleared last, so the stops above still carry the arrangement flag.
        arrangement = false;
        break;
    // Accepted without effect; without this case it would end in illegalState.
    case engine::ClipEvent::relocateWhileStopped:
        break;
    default:
        illegalState("should only have arrangement playback modes here", __LINE__);
    }
}

// Loop passes and countdowns run on even when the arrangement stands still; only the timeline
// position does not move.
void ClipSequencerProcessor::playSpan(engine::time_fx1616 from, engine::time_fx1616 to)
{
    if (playing) {
        processSpan(from, to);
    } else {
        processBetweenInputEventsImpl(from, to);
    }
}

// Brings the playing clips in line with an edited timeline at the block's start: stops what no
// longer lies under the position, restarts what changed and starts what now covers it.
void ClipSequencerProcessor::resynchronise()
{
    const engine::BeatTime start = blockStartBeat();
    // Mark what ends, restart in place what asked for it.
    bool ends[64] = {};
    // Bounded by the size of ends; records past the first 64 are not looked at in this call.
    const std::size_t marked = playingEvents.size() < 64 ? playingEvents.size() : 64;
    for (std::size_t i = 0; i < marked; ++i) {
        PlayingEvent& record = playingEvents[i];
        // The end is exclusive: a clip that ends at 8 is over once the position is 8.
        if (record.removed || sortPositionOf(record.node) > position || record.end <= position) {
            ends[i] = true;
        } else if (record.changed) {
            // Stop and start share the same time, and the record stays in the list. The offset
            // puts the clip back where the position is: a clip at 4 with position 5 resumes 1 beat
            // in.
            doSendStopEventImpl(0, start, nullptr);
            record.id = 0;
            doSendStartEventImpl(0, start, clipAt(record.node), position - record.node->time);
            record.changed = false;
        }
    }
    // Runs from the back, because each stop erases its record and shifts the ones behind it; the
    // lower indices in ends stay valid.
    for (std::size_t i = marked; i-- > 0;) {
        if (ends[i]) {
            stopPlayingEventAt(0, start, i, false);
        }
    }
    if (registeredTimeline != nullptr && playing) {
        cursor = findCursor(position);
        if (cursor >= 0) {
            ClipEventNode* clip = clipAt(eventAt(cursor));
            // Catches a clip that was added or moved under the position, and skips one that is
            // already playing.
            if (position < saturatingAdd(clip->time, clip->duration) && !isPlayingNode(clip)) {
                currentTime = 0;
                startUnderPlayhead(0, start, clip, position - clip->time);
            }
        }
    }
    recomputeEarliestEnd();
}

// The check reads beatEvents[0], so it needs at least one beat event in the block.
void ClipSequencerProcessor::beforeInputEvents()
{
    if (arrangement && context->beatEventCount > 0 && context->beatEvents != nullptr) {
        checkLoopEdits();
    }
}

// Compares the loop each slot plays with the clip's present one. On a difference it sets a pending
// loop end at the block's first beat event and a pending start in the new loop, and playLoopPasses
// makes the jump like an ordinary loop pass.
void ClipSequencerProcessor::checkLoopEdits()
{
    // The wrapped distance of the clip's position from its start marker:
    // what decides where in the content the playhead is.
    auto relative = [](const LoopRecord& record) {
        engine::BeatTime offset = record.clipPosition - record.startMarker;
        if (record.looping && offset >= record.loopEnd) {
            offset = wrapInto(offset - record.loopStart, record.length());
        }
        return offset;
    };
    for (Slot& slot : slots) {
        // A slot with a jump pending takes no second edit until that jump is made or the slot
        // stops. A later edit is then noticed against the loop stored below.
        if (slot.clip == nullptr || slot.loopEditPending) {
            continue;
        }
        const LoopRecord now = loopRecordOf(slot.clip);
        const LoopRecord& was = slot.loop;
        // Moving the clip and its start marker by the same amount leaves the distance as it was
        // and is no edit.
        if (now.looping == was.looping && now.loopStart == was.loopStart && now.loopEnd == was.loopEnd &&
            relative(now) == relative(was)) {
            continue;
        }
        slot.loopEditPending = true;
        const uint64_t sampleTime = context->beatEvents[0].sampleTime;
        // Rounds up to a whole frame, the upper 32 bits being frames: 1.5 becomes frame 2. A beat
        // beyond the block is held at the block's end.
        int32_t n = int32_t((sampleTime + 0xFFFFFFFFull) >> 32);
        if (n > blockFrames()) {
            n = blockFrames();
        }
        const engine::BeatTime reached = continuousAt(n);
        // If the beat comes sooner than the audio loop fade needs, the jump moves a quarter beat
        // later. The same amount goes into end and start, so the content still lines up.
        const engine::BeatTime q = reached < (slot.holdsAudio ? slot.audioLoopFade : 0) ? QUARTER_BEAT : 0;
        slot.pendingLoopEnd = reached + slot.contentPosition + q;
        // The second clock gives the time passed since the start, and the last term allows for a
        // clip moved meanwhile: from 4 to 6 takes off 2 beats.
        engine::BeatTime start = now.startMarker + q + secondClockAt(n * 256) - slot.secondClockOffset +
                                 (slot.loopAtStart.clipPosition - now.clipPosition);
        if (now.looping) {
            engine::BeatTime x = start - now.loopStart;
            // A position ahead of the loop is left unwrapped when the start marker lies before the
            // loop too, so the lead-in still plays.
            if (x >= 0 || now.startMarker >= now.loopStart) {
                x = wrapInto(x, now.length());
                // Less than an eighth beat before the loop end, the position goes back one length:
                // in a loop from 0 to 4, 3.95 becomes -0.05. Otherwise the next pass would be due
                // almost at once.
                start = now.loopStart + x - (now.length() - x < EIGHTH_BEAT ? now.length() : 0);
            }
        }
        slot.pendingLoopStart = start;
        // The new loop counts as known from now on, while the pending values still govern the
        // first jump.
        slot.loop = now;
    }
}

// ------------------------------------------------------------------ arrangement

void ClipSequencerProcessor::startAt(engine::time_fx1616 time, engine::BeatTime beat, engine::BeatTime at)
{
    position = at;
    // Folds a position past the loop end back by whole lengths, rounded up. With a loop from 4 to
    // 8, position 17 takes 3 passes and becomes 5, while 12 takes 1 and becomes 8, the loop end
    // itself.
    if (loopEnabled && loopStart < loopEnd && loopEnd < position) {
        const engine::BeatTime length = loopEnd - loopStart;
        const engine::BeatTime passes = (position - loopEnd) / length + ((position - loopEnd) % length != 0);
        position -= passes * length;
    }
    cursor = findCursor(position);
    // Old clips stop before new ones start, so their slots are free again.
    stopPlayingEvents(time, beat);
    playing = true;
    if (cursor < 0) {
        return;
    }
    if (cursor > 0) {
        ClipEventNode* previous = clipAt(eventAt(cursor - 1));
        // The clip before the cursor may reach past the position, as one from 0 to 6 does when the
        // next begins at 5. It starts first, so that the next one can fade in over it from the
        // other slot.
        if (position < saturatingAdd(previous->time, previous->duration)) {
            startPlayingEvent(time, beat, previous, position - previous->time);
            if (!playingEvents.empty()) {
                // It sounds on untracked until the crossfade's stop ends it.
                crossfade = true;
                playingEvents.erase(playingEvents.begin());
                recomputeEarliestEnd();
            }
        }
    }
    ClipEventNode* clip = clipAt(eventAt(cursor));
    if (saturatingAdd(clip->time, clip->duration) >= position) {
        startPlayingEvent(time, beat, clip, position - clip->time);
    }
}

// Cuts the span at the nearest countdown and, in each piece, at the arrangement's loop end, so
// that fades, stops and delayed starts fall on the edge of a piece.
void ClipSequencerProcessor::processSpan(engine::time_fx1616 from, engine::time_fx1616 to)
{
    while (from < to) {
        const engine::BeatTime d = spanBeats(from, to);
        engine::BeatTime earliest = INT64_MAX;
        if (delayedStartCountdown != UNSET && delayedStartCountdown < d) {
            earliest = delayedStartCountdown;
        }
        if (fadeStartCountdown != UNSET && fadeStartCountdown < d && fadeStartCountdown < earliest) {
            earliest = fadeStartCountdown;
        }
        // Zero is left out because that stop is already due: the next piece sends it at its start
        // and no cut is needed.
        if (finalStopCountdown != UNSET && finalStopCountdown != 0 && finalStopCountdown < earliest) {
            earliest = finalStopCountdown;
        }
        engine::time_fx1616 end = to;
        if (earliest != INT64_MAX) {
            const engine::time_fx1616 at = timeAtDistance(from, to, earliest);
            // Cuts only strictly inside the span, so each round moves from forward and the loop
            // ends.
            if (from < at && at < to) {
                end = at;
            }
        }
        if (playing) {
            currentTime = from;
            if (loopEnabled && loopStart < loopEnd && loopEnd < position + beatsToLastFrame(from, end)) {
                const engine::time_fx1616 h = timeAtDistance(from, end, loopEnd - position);
                if (from < h) {
                    advanceSpan(from, h);
                }
                if (playing) {
                    playing = false;
                    stopPlayingEvents(h, loopEnd);
                }
                // Frames seldom fall exactly on the loop end, so the position may have run past
                // it. The excess goes into the new pass: a loop from 4 to 8 left at 8.01 resumes
                // at 4.01.
                const engine::BeatTime reached = position;
                startAt(h, loopEnd, loopStart);
                position += reached - loopEnd;
                advanceSpan(h, end);
            } else {
                advanceSpan(from, end);
            }
        } else {
            processBetweenInputEventsImpl(from, end);
        }
        from = end;
    }
}

void ClipSequencerProcessor::endPlayingUpTo(engine::BeatTime limit, engine::time_fx1616 from, engine::time_fx1616 to)
{
    // Each stop erases a record and recomputes earliestEnd, which brings the loop to its end.
    // Position must still be that of the span's start, since the distance is measured from there.
    while (earliestEndIndex >= 0 && earliestEnd <= limit) {
        const engine::BeatTime end = earliestEnd;
        stopPlayingEventAt(timeAtDistance(from, to, end - position), end, std::size_t(earliestEndIndex), false);
    }
}

void ClipSequencerProcessor::advanceSpan(engine::time_fx1616 from, engine::time_fx1616 to)
{
    if (!playing) {
        processBetweenInputEventsImpl(from, to);
        return;
    }
    currentTime = from;
    // Only starts before the span's last frame belong to this span; a later one waits for the
    // next.
    const engine::BeatTime c = position + beatsToLastFrame(from, to);
    const engine::BeatTime q = position + spanBeats(from, to);
    engine::BeatTime o = c;
    if (hasEventAfterCursor() && sortPositionOf(eventAt(cursor + 1)) < o) {
        o = sortPositionOf(eventAt(cursor + 1));
    }
    // Ends up to the next start are handled before that start, so a finished clip is stopped and
    // not crossfaded.
    endPlayingUpTo(o, from, to);
    engine::time_fx1616 u = from;
    while (o < c && hasEventAfterCursor()) {
        ++cursor;
        ClipEventNode* clip = clipAt(eventAt(cursor));
        engine::BeatTime f = c;
        if (hasEventAfterCursor() && sortPositionOf(eventAt(cursor + 1)) < f) {
            f = sortPositionOf(eventAt(cursor + 1));
        }
        const engine::time_fx1616 h = timeAtDistance(from, to, o - position);
        // Runs the slots up to the new clip before it starts, so their passes and countdowns come
        // out first. From 4, with clips at 5 and 6, the slots run to 5, the first clip starts,
        // they run to 6, and so on.
        if (u < h) {
            processBetweenInputEventsImpl(u, h);
        }
        currentTime = h;
        startUnderPlayhead(h, o, clip, sortPositionOf(clip) - clip->time);
        endPlayingUpTo(f, from, to);
        u = h;
        o = f;
    }
    if (u < to) {
        processBetweenInputEventsImpl(u, to);
    }
    // Moved only now, because the distances above are measured from the position at the span's
    // start.
    position = q;
}

void ClipSequencerProcessor::startUnderPlayhead(engine::time_fx1616 time, engine::BeatTime beat, ClipEventNode* clip,
                                                engine::BeatTime offset)
{
    if (playingEvents.empty()) {
        startPlayingEvent(time, beat, clip, offset);
        return;
    }
    // A clip that has not reached its end is left sounding for a crossfade: if it ends at 8 and
    // the new one starts at 6, its stop is deferred. At or past its end it is stopped first.
    const bool defer = beat < earliestEnd && earliestEndIndex == 0;
    stopPlayingEventAt(time, beat, 0, defer);
    if (!isPlayingNode(clip)) {
        startPlayingEvent(time, beat, clip, offset);
    }
}

void ClipSequencerProcessor::startPlayingEvent(engine::time_fx1616 time, engine::BeatTime beat, ClipEventNode* clip,
                                               engine::BeatTime offset)
{
    PlayingEvent record;
    record.node = clip;
    // Saturating, so a very long clip does not wrap to a negative end and stop at once.
    record.end = saturatingAdd(clip->time, clip->duration);
    playingEvents.push_back(record);
    recomputeEarliestEnd();
    doSendStartEventImpl(time, beat, clip, offset);
}

void ClipSequencerProcessor::stopPlayingEventAt(engine::time_fx1616 time, engine::BeatTime beat, std::size_t index,
                                                bool defer)
{
    if (defer) {
        // No stop is sent: the slot sounds on while its record goes. The flag sends the next start
        // to the other slot, and that start also schedules the missing stop.
        crossfade = true;
    } else {
        doSendStopEventImpl(time, beat, nullptr);
    }
    if (index < playingEvents.size()) {
        playingEvents.erase(playingEvents.begin() + std::ptrdiff_t(index));
    }
    recomputeEarliestEnd();
}

void ClipSequencerProcessor::stopPlayingEvents(engine::time_fx1616 time, engine::BeatTime beat)
{
    while (!playingEvents.empty()) {
        stopPlayingEventAt(time, beat, std::size_t(earliestEndIndex < 0 ? 0 : earliestEndIndex), false);
    }
}

// ------------------------------------------------------------------ slots

void ClipSequencerProcessor::doSendStartEventImpl(engine::time_fx1616 time, engine::BeatTime beat,
                                                  ClipEventNode* clip, engine::BeatTime offset)
{
    if (clip->contentNode == nullptr) {
        return;  // nothing to play
    }
    // With both slots taken, the one that is not current is freed, and there is nothing left to
    // crossfade with.
    if (slots[0].busy && slots[1].busy) {
        crossfade = false;
        doSendStopEventImpl(time, beat, nullptr);
    }
    const int32_t seed = clip->seed != 0 ? clip->seed : int32_t(base::core::nextThreadRandom());
    // Remembered for the steps after the start. The flag itself must stay set until then, since
    // startClipInSlot reads it to pick the other slot.
    const bool overlapping = crossfade;
    startClipInSlot(time, beat, clip, saturatingAdd(offset, loopRecordOf(clip).startMarker), 0, 0, seed);
    // The older clip, still sounding in the other slot, stops |fade-in|
    // beats after this one began: at this clip's nominal start for an early
    // audio clip, at the next span for every other clip (a note clip left
    // sounding there would never be stopped).
    if (overlapping) {
        // One countdown serves both slots, so a stop still waiting is sent now instead of being
        // overwritten.
        if (finalStopCountdown != UNSET) {
            finalStopCountdown = UNSET;
            doSendStopEventImpl(0, beat, nullptr);
        }
        fadeStartCountdown = UNSET;
        // A fade-in time of -0.25 gives a quarter beat; 0 falls due in the next span.
        finalStopCountdown = beatsToBeatTime(-clip->getFadeInTime());
        crossfade = false;
    }
}

void ClipSequencerProcessor::startClipInSlot(engine::time_fx1616 time, engine::BeatTime beat, ClipEventNode* clip,
                                             engine::BeatTime p, engine::BeatTime offset, engine::BeatTime fade,
                                             int32_t seed)
{
    // One seed for the start and all its passes.
    if (seed == 0) {
        seed = clip->seed != 0 ? clip->seed : int32_t(base::core::nextThreadRandom());
    }
    const bool audio = holdsAudio(clip);
    // A crossfade takes the slot that is not current. Otherwise audio moves to slot 1 when slot 0
    // is busy, and everything else uses slot 0.
    const int32_t index = crossfade ? 1 - currentSlot : (audio && slots[0].busy ? 1 : 0);
    Slot& slot = slots[index];
    currentSlot = index;
    // A slot restarted while busy keeps its count, as its earlier starts have not been ended yet.
    if (!slot.busy) {
        slot.startCount = 0;
    }
    slot.busy = true;
    slot.offset = offset;
    slot.fade = fade;
    slot.clip = clip;
    slot.seed = seed;
    slot.loop = loopRecordOf(clip);
    // Stays as it was at the start, so checkLoopEdits can tell how far the clip has moved, while
    // slot.loop follows the edits.
    slot.loopAtStart = slot.loop;
    slot.audioLoopFade = clip->contentNode != nullptr ? clip->contentNode->loopFadeTime : 0;
    slot.nextPassStartedEarly = false;
    slot.loopEditPending = false;
    slot.forgotten = false;

    const LoopRecord& loop = slot.loop;
    engine::BeatTime content = p;
    int32_t iteration = 0;
    // A start ahead of the loop plays its lead-in unwrapped if the start marker is there too.
    // Otherwise the position is wrapped: with a loop from 4 to 8, 13 is 9 past the start, which
    // makes 2 passes and content position 5.
    if (loop.looping && !(p < loop.loopStart && loop.startMarker < loop.loopStart)) {
        const engine::BeatTime length = loop.length();
        const engine::BeatTime distance = saturatingSubtract(p, loop.loopStart);
        const engine::BeatTime passes = distance / length;
        iteration = passes > INT32_MAX ? INT32_MAX : passes < INT32_MIN ? INT32_MIN : int32_t(passes);
        const engine::BeatTime w = wrapInto(distance, length);
        content = loop.loopStart + w;
        // A start just before the loop end begins just before the loop start.
        if (length - w < EIGHTH_BEAT) {
            content -= length;
        }
    }
    // A start with an offset counts one pass lower, so the first number reported can be -1.
    slot.iteration = iteration - (offset != 0 ? 1 : 0);
    // The event may fall slightly beside its nominal beat, and the content position is corrected
    // by that difference.
    slot.contentPosition = beatAt(time) + content - beat;
    slot.secondClockOffset = loop.startMarker + secondClockAt(time) - beat;

    slot.holdsAudio = audio;
    const bool gate = audio && trackType == HYBRID_TRACK;
    // The gate is on only for audio on a hybrid track, and an event is written only on a change. A
    // note clip started there therefore turns it off.
    if (gate != gateValue()) {
        setGate(time, gate);
    }

    const engine::ClipEvent start = makeStartEvent(time, beat, index, content, 0, false, false, seed);
    report(clip, SEED_REPORT, start.seed);
    emit(start, nullptr);
}

// More than a builder: it counts the start, reports the pass and moves the slot to the next one.
// Each event made here must therefore be emitted, or the later ends no longer match.
engine::ClipEvent ClipSequencerProcessor::makeStartEvent(engine::time_fx1616 time, engine::BeatTime beat,
                                                         int32_t index, engine::BeatTime contentPosition,
                                                         engine::BeatTime fadeIn, bool pass, bool early,
                                                         int32_t seedHint)
{
    Slot& slot = slots[index];
    ++slot.startCount;
    engine::ClipEvent event =
        baseEvent(pass ? engine::ClipEvent::loopPassStarts : engine::ClipEvent::startClip, time, beat, index);
    event.contentPosition = contentPosition;
    event.fadeInLength = fadeIn;
    event.offset = slot.offset;
    event.fade = slot.fade;
    event.node = slot.clip;
    if (!arrangement) {
        copyTimeSignature(slot.clip, event);
    }
    event.flags[2] = early ? 1 : 0;
    event.loopIteration = slot.iteration;
    slot.reportedIteration = slot.iteration;
    // Stops at the largest value, because signed overflow is undefined.
    if (slot.iteration < INT32_MAX) {
        ++slot.iteration;
    }
    report(slot.clip, LOOP_ITERATION_REPORT, event.loopIteration);
    // The clip's own seed wins, then the one chosen at the start, which keeps the passes alike; a
    // random one is the last resort.
    event.seed = slot.clip != nullptr && slot.clip->seed != 0 ? slot.clip->seed
                 : seedHint != 0                               ? seedHint
                                                               : int32_t(base::core::nextThreadRandom());
    return event;
}

void ClipSequencerProcessor::doSendStopEventImpl(engine::time_fx1616 time, engine::BeatTime beat, SpanEvents* into,
                                                 int32_t which)
{
    const int32_t other = 1 - currentSlot;
    // Without an explicit slot, the one that is not current goes first if busy, as in a crossfade
    // it holds the older clip; otherwise the current one stops.
    const int32_t index = which >= 0 ? (which & 1) : slots[other].busy ? other : currentSlot;
    Slot& slot = slots[index];
    slot.busy = false;
    slot.forgotten = false;
    if (slot.clip != nullptr) {
        report(slot.clip, SEED_REPORT, 0);
        report(slot.clip, LOOP_ITERATION_REPORT, -1);
    }
    // More than one open start means that a next pass has begun early. After a start and one early
    // pass the count is 2: loopPassEnds brings it to 1 and stopClip to 0.
    if (slot.startCount > 1) {
        --slot.startCount;
        emit(baseEvent(engine::ClipEvent::loopPassEnds, time, beat, index), into);
    }
    slot.clip = nullptr;
    slot.seed = 0;
    slot.reportedIteration = -1;
    if (slot.startCount > 0) {
        --slot.startCount;
    }
    emit(baseEvent(engine::ClipEvent::stopClip, time, beat, index), into);
    slot.fade = 0;
    slot.holdsAudio = false;
    slot.loopEditPending = false;
    // Needs holdsAudio of this slot cleared first; audio in the other slot keeps the gate on.
    if (gateValue() && !slots[0].holdsAudio && !slots[1].holdsAudio) {
        setGate(time, false);
    }
    slot.nextPassStartedEarly = false;
}

void ClipSequencerProcessor::scheduleDelayedFadeAndStop(const engine::ClipEvent& event)
{
    // The clip is going to stop, so a content start still waiting for it is dropped.
    delayedStartCountdown = UNSET;
    delayedClip = nullptr;
    delayedContentPosition = 0;
    const engine::time_fx1616 time = clampToBlock(event.time);
    if (event.fade <= 0) {
        doSendStopEventImpl(time, event.position, nullptr);
        return;
    }
    if (finalStopCountdown != UNSET) {
        finalStopCountdown = UNSET;
        doSendStopEventImpl(0, event.position, nullptr);
    }
    // Both countdowns run from the same moment: offset 1 and fade 2 start the fade after 1 beat
    // and stop after 3. An unset offset counts as 0 for the stop.
    fadeStartCountdown = event.offset;
    finalStopCountdown = saturatingAdd(event.offset == UNSET ? 0 : event.offset, event.fade);
    crossfade = false;
}

// Handles a stretch in which no input event falls. Loop passes go first, because a final stop
// clears the slot's clip; the events are collected and then sent in time order.
void ClipSequencerProcessor::processBetweenInputEventsImpl(engine::time_fx1616 from, engine::time_fx1616 to)
{
    SpanEvents events;
    for (int32_t index = 0; index < 2; ++index) {
        const Slot& slot = slots[index];
        if (slot.clip != nullptr && (slot.loop.looping || slot.loopEditPending)) {
            playLoopPasses(index, from, to, events);
        }
    }

    const engine::BeatTime d = spanBeats(from, to);
    if (finalStopCountdown != UNSET) {
        if (fadeStartCountdown != UNSET && fadeStartCountdown < d) {
            const engine::time_fx1616 at = timeAtDistance(from, to, fadeStartCountdown);
            const int32_t other = 1 - currentSlot;
            engine::ClipEvent fadeOut =
                baseEvent(engine::ClipEvent::fadeOutSlot, at, beatAt(at), slots[other].busy ? other : currentSlot);
            // The fade lasts for what is left until the stop: with the stop at 3 and the fade
            // start at 1, it is 2 beats.
            fadeOut.fade = saturatingSubtract(finalStopCountdown, fadeStartCountdown);
            emit(fadeOut, &events);
            fadeStartCountdown = UNSET;
        } else if (fadeStartCountdown != UNSET) {
            fadeStartCountdown -= d;
        }
        const engine::time_fx1616 at = timeAtDistance(from, to, finalStopCountdown);
        // The span's end is exclusive: a stop that lands on it stays counted down and is sent in
        // the next span.
        if (finalStopCountdown < d && at < to) {
            finalStopCountdown = UNSET;
            doSendStopEventImpl(at, beatAt(at), &events);
        } else {
            finalStopCountdown = saturatingSubtract(finalStopCountdown, d);
        }
    }

    if (delayedStartCountdown != UNSET) {
        const engine::time_fx1616 at = timeAtDistance(from, to, delayedStartCountdown);
        // Same rule as for the stop. The slot is the current one, where startClipInSlot put the
        // clip.
        if (delayedStartCountdown < d && at < to) {
            engine::ClipEvent starts = baseEvent(engine::ClipEvent::contentStarts, at, beatAt(at), currentSlot);
            starts.contentPosition = delayedContentPosition;
            starts.node = delayedClip;
            emit(starts, &events);
            delayedStartCountdown = UNSET;
            delayedClip = nullptr;
            delayedContentPosition = 0;
        } else {
            delayedStartCountdown = saturatingSubtract(delayedStartCountdown, d);
        }
    }

    // In time order; equal times keep the order in which they were made.
    engine::EventBufferBase* out = playbackOut.getBuffer();
    // A selection over a small fixed array, so sorting needs no memory allocation.
    bool taken[SpanEvents::CAPACITY] = {};
    for (int sent = 0; sent < events.count; ++sent) {
        int next = -1;
        for (int i = 0; i < events.count; ++i) {
            if (!taken[i] && (next < 0 || events.events[i].time < events.events[next].time)) {
                next = i;
            }
        }
        taken[next] = true;
        out->append(events.events[next]);
    }
}

// Moves a slot's content position through the span and, at the loop end, ends the pass and starts
// the next. For audio the next pass begins earlier by the fade length, so that the two overlap.
void ClipSequencerProcessor::playLoopPasses(int32_t index, engine::time_fx1616 from, engine::time_fx1616 to,
                                            SpanEvents& events)
{
    Slot& slot = slots[index];
    const engine::BeatTime loopEndNow = slot.loopEditPending ? slot.pendingLoopEnd : slot.loop.loopEnd;
    const engine::BeatTime loopStartNow = slot.loopEditPending ? slot.pendingLoopStart : slot.loop.loopStart;
    const engine::BeatTime c = slot.contentPosition;
    engine::BeatTime f = 0;
    if (slot.holdsAudio) {
        const engine::BeatTime left = saturatingSubtract(loopEndNow, c);
        // The fade cannot be longer than what is left before the loop end, nor below zero once
        // that end is passed.
        f = slot.audioLoopFade < left ? slot.audioLoopFade : left;
        if (f < 0) {
            f = 0;
        }
    }
    const engine::BeatTime span = spanBeats(from, to);
    const engine::BeatTime ce = c + beatsToLastFrame(from, to);
    const engine::BeatTime fromBeat = beatAt(from);

    // An arrangement clip that ends before its loop does changes no pass.
    bool endsFirst = false;
    if (arrangement) {
        for (const PlayingEvent& record : playingEvents) {
            // Compares the clip's end with the beat of the last frame plus the fade, so that no
            // pass is begun which the clip would not live to hear.
            if (record.node == slot.clip && record.end < fromBeat + (ce - c) + f) {
                endsFirst = true;
            }
        }
    }

    // With a loop from 4 to 8 and a fade of 0.5, the next pass starts at content position 7.5 and
    // itself begins at 3.5, so both meet the loop points together.
    if (slot.holdsAudio && !endsFirst && !slot.nextPassStartedEarly && ce >= loopEndNow - f) {
        const engine::time_fx1616 at = timeAtDistance(from, to, loopEndNow - f - c);
        const engine::BeatTime beat = adjustForTransportLoop(loopEndNow - f + (fromBeat - c));
        const engine::ClipEvent early =
            makeStartEvent(at, beat, index, loopStartNow - f, f, true, true, slot.seed);
        report(slot.clip, SEED_REPORT, early.seed);
        emit(early, &events);
        // Keeps later spans from starting the pass again, and tells the loop end below that its
        // successor is already running.
        slot.nextPassStartedEarly = true;
    }

    if (ce < loopEndNow || endsFirst) {
        slot.contentPosition = c + span;
        return;
    }
    const engine::time_fx1616 g =
        context->timelineTimeTable != nullptr ? timeAtDistance(from, to, loopEndNow - c) : from;
    engine::BeatTime v = loopEndNow + (fromBeat - c);
    // If the transport jumps at or before this frame, the beat is moved by the jump. Otherwise
    // only the transport loop needs to be taken into account.
    if (context->jumpIndex >= 0 && context->jumpIndex * 256 <= g) {
        v += context->jumpTo - context->jumpFrom;
    } else {
        v = adjustForTransportLoop(v);
    }
    // Closes the finished pass; one that started early keeps its own count.
    if (slot.startCount > 0) {
        --slot.startCount;
    }
    engine::ClipEvent ends = baseEvent(engine::ClipEvent::loopPassEnds, g, v, index);
    ends.flags[2] = slot.nextPassStartedEarly ? 1 : 0;
    emit(ends, &events);
    // Read again at each loop end, so a changed fade time takes effect from the next pass.
    slot.audioLoopFade = slot.clip->contentNode != nullptr ? slot.clip->contentNode->loopFadeTime : 0;
    // The jump into the edited loop is done, and from here slot.loop, which already holds the
    // edit, applies.
    slot.loopEditPending = false;
    if (!slot.nextPassStartedEarly) {
        const engine::ClipEvent restart = makeStartEvent(g, v, index, loopStartNow, f, true, false, slot.seed);
        report(slot.clip, SEED_REPORT, restart.seed);
        emit(restart, &events);
    }
    if (index == 0 && !arrangement) {
        engine::ClipEvent signature = baseEvent(engine::ClipEvent::contentTimeSignatureChanges, g, v, index);
        copyTimeSignature(slot.clip, signature);
        restartOut.getBuffer()->append(signature);
    }
    // What went past the loop end is kept: with a loop from 4 to 8, position 7.5 and a span of 1,
    // the slot continues at 4.5.
    slot.contentPosition = loopStartNow + (c + span) - loopEndNow;
    slot.nextPassStartedEarly = false;
}

} // namespace tmo::core
