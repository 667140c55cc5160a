/*
 * Plays the clips of two slots, each on a pair of note sequencers, and joins all members into one
 * note stream and one audio buffer. process() cuts the block at the clip events' times, lets every
 * member play up to each event, then applies the event. An audio clip started over a sounding one
 * goes to the pair's other member, while the old member gets a countdown in beats until it stops.
 * Event times count 1/256 frames, so they are divided by 256 before a frame is addressed.
 */
#include "tmo/sequencer/NoteLaneSequencerChain.h"

#include <algorithm>

#include "engine/core/Context.h"
#include "engine/core/Engine.h"
#include "engine/event/EventBuffer.h"
#include "engine/vector/AudioBuffer.h"
#include "tmo/timeline/ClipContentTimelineNode.h"
#include "tmo/timeline/ClipEventNode.h"

namespace tmo::core {

namespace {

constexpr double BEAT_ONE = 4294967296.0;

// The first frame of [from, to) by whose end `beats` beats have passed since
// `from`: a halving search over the beat table, the last 16 frames walked.
int32_t frameWhereBeatsPass(const engine::Context* context, int32_t from, int32_t to, engine::BeatTime beats) noexcept
{
    const engine::BeatTime base = context->getBeatTimeAt(from);
    int32_t low = from;
    int32_t high = to;
    // Throughout, fewer than `beats` beats have passed at every frame before `low`. If they do not
    // pass within the range, the walk ends at `to`.
    while (high - low > 16) {
        const int32_t middle = low + (high - low) / 2;
        if (context->getBeatTimeAt(middle) - base >= beats) {
            high = middle;
        } else {
            low = middle;
        }
    }
    while (low < high && context->getBeatTimeAt(low) - base < beats) {
        ++low;
    }
    return low;
}

} // namespace

NoteLaneSequencerChain::NoteLaneSequencerChain()
    : audio(engine::blockBufferFrames(), 2), notes(engine::port_type::kNoteEvents, 64)
{
    // All members share one operator state, so a note's condition can depend on what another
    // member played.
    for (NoteSequencer& sequencer : sequencers) {
        sequencer.setOperatorState(&operators);
    }
}

void NoteLaneSequencerChain::setFillNode(BooleanValueAtomNode* node) noexcept
{
    fillNode = node;
    for (NoteSequencer& sequencer : sequencers) {
        sequencer.setFillNode(node);
    }
}

void NoteLaneSequencerChain::setDelay(int32_t samples)
{
    delay = samples;
    for (NoteSequencer& sequencer : sequencers) {
        sequencer.setDelay(samples);
    }
}

void NoteLaneSequencerChain::process(const engine::Context* context)
{
    notes.getBuffer()->clear();
    if (context->stopped) {
        audio.getBuffer()->setSilent();
    }
    const engine::EventBufferBase* events = clipEvents.isConnected() ? clipEvents.getEvents() : nullptr;
    if (events == nullptr) {
        return;
    }
    // This comes before any span because it empties each member's note buffer and restarts a clip
    // whose records were replaced.
    for (NoteSequencer& sequencer : sequencers) {
        sequencer.checkContent(context);
    }
    const int32_t blockEnd = int32_t(context->chunkLength) * 256;
    int32_t from = 0;
    for (uint32_t i = 0; i < events->count; ++i) {
        const auto& event = events->event<engine::ClipEvent>(i);
        // An event earlier than its predecessor, or past the block, is pulled into range, so time
        // never runs backwards. The frames before an event are played even if its slot is then
        // skipped.
        const int32_t at = std::clamp(int32_t(event.time), from, blockEnd);
        processSpan(context, from, at);
        from = at;
        if (event.slot < 0 || event.slot > 1) {
            continue;
        }
        switch (event.kind) {
        case engine::ClipEvent::stopClip:
        case engine::ClipEvent::loopPassEnds:
            stop(context, event);
            break;
        case engine::ClipEvent::fadeOutSlot:
            fadeOut(event);
            break;
        case engine::ClipEvent::startClip:
        case engine::ClipEvent::loopPassStarts:
            start(context, event);
            break;
        default:
            break;
        }
    }
    processSpan(context, from, blockEnd);
    // Held-back note-offs go out only now, after a clip started in this block had its chance to
    // take the notes over, and before the buffers are merged.
    for (NoteSequencer& sequencer : sequencers) {
        sequencer.flushNoteOffs(context);
    }
    mergeNotes();
    mixAudio(context);
}

void NoteLaneSequencerChain::processMember(const engine::Context* context, int32_t index, int32_t from, int32_t to)
{
    if (to > from) {
        sequencers[index].processRange(context, from, to);
    }
}

void NoteLaneSequencerChain::processSpan(const engine::Context* context, int32_t from, int32_t to)
{
    if (to <= from) {
        return;
    }
    const int32_t a = from / 256;
    const int32_t b = to / 256;
    const engine::BeatTime span = NoteSequencer::beatsOfRange(context, a, b);
    for (int32_t index = 0; index < int32_t(NOTE_SEQUENCER_COUNT); ++index) {
        NoteSequencer& member = sequencers[index];
        if (!member.holdsClip() || pendingStop[index] == NO_PENDING_STOP) {
            processMember(context, index, a, b);
            continue;
        }
        // With 0.5 beats left and a span of 0.2, the countdown drops to 0.3. One that lands
        // exactly on 0 stops the member at the first frame of the next span that advances.
        if (pendingStop[index] >= span) {
            processMember(context, index, a, b);
            pendingStop[index] -= span;
            continue;
        }
        // The stop falls inside the span: at its frame the pass ends, and its
        // tail plays on to the span's end.
        const int32_t at = context->beatTimeTable != nullptr && pendingStop[index] > 0
                               ? frameWhereBeatsPass(context, a, b, pendingStop[index])
                               : a;
        processMember(context, index, a, at);
        const int32_t other = index ^ 1;
        // Reporting moves over first: stopMember() publishes -1 for a reporting member, which
        // would hide the position when both members play the same content.
        if (sequencers[other].holdsClip()) {
            setReporting(other);
        }
        stopMember(context, index, at * 256, false);
        processMember(context, index, at, b);
    }
}

void NoteLaneSequencerChain::setReporting(int32_t index) noexcept
{
    sequencers[index].reporting = 1;
    sequencers[index ^ 1].reporting = 0;
}

void NoteLaneSequencerChain::start(const engine::Context* context, const engine::ClipEvent& event)
{
    auto* clip = static_cast<ClipEventNode*>(event.node);
    if (clip == nullptr || clip->contentNode == nullptr) {
        return;
    }
    const int32_t pair = event.slot;
    NoteSequencer& playing = sequencers[pair * 2 + current[pair]];
    const bool idle = playing.isIdle();
    // An instrument clip always takes the pair's first member, even a busy one. Only an audio clip
    // started over a member that is not idle needs the second.
    if (idle || clip->isInstrumentClip()) {
        current[pair] = 0;
        setReporting(pair * 2);
    } else {
        // An audio clip over one that still sounds: the two crossfade.
        if (playing.holdsClip()) {
            // The event's own fade-in length decides how long the old clip sounds on; without one,
            // the content's loop fade time does.
            const engine::BeatTime length = event.fadeInLength > 0 ? event.fadeInLength : clip->contentNode->loopFadeTime;
            pendingStop[pair * 2 + current[pair]] = length;
        }
        const bool oldHeldClip = playing.holdsClip();
        // For slot 1 this switches between members 2 and 3. As long as the old member holds its
        // clip it goes on reporting, and processSpan() hands that over when its countdown ends.
        current[pair] ^= 1;
        if (!oldHeldClip) {
            setReporting(pair * 2 + current[pair]);
        }
    }
    const int32_t index = pair * 2 + current[pair];
    NoteSequencer& started = sequencers[index];
    NoteSequencer& other = sequencers[index ^ 1];

    engine::BeatTime arrangementOffset = 0;
    if (event.flags[1] != 0) {
        arrangementOffset = context->getBeatTimeAt(event.time / 256) - clip->time;
    }
    if (event.kind == engine::ClipEvent::startClip) {
        referencePosition[pair] = event.position;
    }
    engine::BeatTime elapsed = event.position - referencePosition[pair];
    // After a loop wrap the position lies before the reference. With a loop from beat 4 to 8, a
    // reference of 6 and a position of 5, the elapsed time is -1 + 4 = 3 beats.
    if (elapsed < 0 && context->loopEnabled) {
        elapsed += context->loopEnd - context->loopStart;
    }
    // A pass started over one still playing on the same member: its notes
    // are released first (those held at the new position go on), so that
    // none is left hanging.
    if (started.holdsClip()) {
        started.releaseAll(context, event.time, true);
    }
    // A countdown left from an earlier crossfade would stop the new clip.
    pendingStop[index] = NO_PENDING_STOP;
    started.startPlaying(context, event.time, context->getBeatTimeAt(event.time / 256), clip, event.contentPosition,
                         arrangementOffset, event.flags[1] != 0, event.seed, event.loopIteration);
    // The fades are set after startPlaying(), which resets both. One beat into a fade of four
    // gives gain 0.25 and a slope of 0.25 per beat.
    if (event.fade > 0 && elapsed - event.offset < event.fade) {
        started.fade.gain = float(double(elapsed - event.offset) / double(event.fade));
        started.fade.slope = float(BEAT_ONE / double(event.fade));
    }
    if (event.fadeInLength > 0) {
        started.crossfade = {0.0f, float(BEAT_ONE / double(event.fadeInLength))};
        if (other.holdsClip()) {
            other.crossfade = {1.0f, float(-BEAT_ONE / double(event.fadeInLength))};
        }
    }
    // A fade-out under way on the other member is copied, so the new pass carries on the descent
    // instead of starting at full level.
    if (other.holdsClip() && other.fade.slope < 0) {
        started.fade = other.fade;
    }
}

void NoteLaneSequencerChain::stop(const engine::Context* context, const engine::ClipEvent& event)
{
    const int32_t pair = event.slot;
    if (event.flags[2] == 0) {
        // A hard stop also drops the audio players, so no tail is rendered; after a soft one they
        // stay until they report that they no longer play.
        const bool hard = event.flags[0] != 0 || event.flags[1] == 0;
        for (int32_t index = pair * 2; index < pair * 2 + 2; ++index) {
            if (sequencers[index].holdsClip()) {
                stopMember(context, index, event.time, hard);
            }
        }
    }
    // Once the context is stopped, members that flags[2] spared are cleared too, and the next
    // start counts from the pair's first member.
    if (context->stopped) {
        for (int32_t index = pair * 2; index < pair * 2 + 2; ++index) {
            if (sequencers[index].holdsClip()) {
                stopMember(context, index, event.time, true);
            }
        }
        current[pair] = 0;
    }
}

void NoteLaneSequencerChain::fadeOut(const engine::ClipEvent& event)
{
    if (event.fade <= 0) {
        return;
    }
    for (int32_t index = event.slot * 2; index < event.slot * 2 + 2; ++index) {
        NoteSequencer& member = sequencers[index];
        // An offset of -1 beat in a fade of 4 beats gives gain 0.75, falling by 0.25 per beat; a
        // fade already over is left out.
        if (member.holdsClip() && -event.offset < event.fade) {
            member.fade.gain = float(1.0 + double(event.offset) / double(event.fade));
            member.fade.slope = float(-BEAT_ONE / double(event.fade));
        }
    }
}

void NoteLaneSequencerChain::stopMember(const engine::Context* context, int32_t index, int32_t time, bool hard)
{
    sequencers[index].stop(context, time, hard);
    // The play position is hidden through the content, so this must precede clearClip(), which
    // forgets it.
    sequencers[index].hidePlayPosition();
    sequencers[index].clearClip();
    pendingStop[index] = NO_PENDING_STOP;
}

void NoteLaneSequencerChain::mixAudio(const engine::Context* context)
{
    const uint32_t frames = context->chunkLength;
    for (NoteSequencer& sequencer : sequencers) {
        // A member with nothing to sound leaves its buffer untouched, so old samples would
        // otherwise enter the mix.
        if (!sequencer.producedAudio()) {
            sequencer.getAudioOutport().getBuffer()->setSilent();
        }
    }
    engine::AudioBuffer& out = *audio.getBuffer();
    out.addTo(*sequencers[0].getAudioOutport().getBuffer(), *sequencers[1].getAudioOutport().getBuffer(), frames);
    out.add(*sequencers[2].getAudioOutport().getBuffer(), frames);
    out.add(*sequencers[3].getAudioOutport().getBuffer(), frames);
    for (NoteSequencer& sequencer : sequencers) {
        sequencer.getAudioOutport().getBuffer()->setSilent();
    }
}

void NoteLaneSequencerChain::mergeNotes()
{
    // The members' events, merged by time; at equal times the lower member first.
    engine::EventBufferBase* out = notes.getBuffer();
    uint32_t next[NOTE_SEQUENCER_COUNT] = {};
    for (;;) {
        int32_t chosen = -1;
        // Only the next event of each buffer is compared, which takes every buffer to be in time
        // order by itself.
        for (int32_t m = 0; m < int32_t(NOTE_SEQUENCER_COUNT); ++m) {
            const engine::EventBufferBase* buffer = sequencers[m].getNoteOutport().getBuffer();
            if (next[m] < buffer->count &&
                (chosen < 0 || buffer->timeAt(next[m]) <
                                   sequencers[chosen].getNoteOutport().getBuffer()->timeAt(next[chosen]))) {
                chosen = m;
            }
        }
        if (chosen < 0) {
            return;
        }
        out->append(sequencers[chosen].getNoteOutport().getBuffer()->event<engine::NoteEvent>(next[chosen]++));
    }
}

} // namespace tmo::core
