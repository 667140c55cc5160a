#include "tmo/core/NoteLaneSequencerChain.h"

#include <algorithm>

#include "engine/core/Context.h"
#include "engine/event/EventBuffer.h"
#include "tmo/core/ClipEventNode.h"

namespace tmo::core {

NoteLaneSequencerChain::NoteLaneSequencerChain() : notes(engine::port_type::kNoteEvents, 64)
{
    audio.setForward(engine::AudioOutport::getZeroOutport(2));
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

void NoteLaneSequencerChain::process(const engine::Context* context)
{
    notes.getBuffer()->clear();
    const engine::EventBufferBase* events = clipEvents.isConnected() ? clipEvents.getEvents() : nullptr;
    if (events == nullptr) {
        return;
    }
    for (NoteSequencer& sequencer : sequencers) {
        sequencer.checkContent(context);
    }
    const int32_t blockEnd = int32_t(context->chunkLength) * 256;
    int32_t from = 0;
    for (uint32_t i = 0; i < events->count; ++i) {
        const auto& event = events->event<engine::ClipEvent>(i);
        const int32_t at = std::clamp(int32_t(event.time), from, blockEnd);
        processSpan(context, from, at);
        from = at;
        switch (event.kind) {
        case engine::ClipEvent::stopClip:
        case engine::ClipEvent::loopPassEnds:
            stop(context, event);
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
    for (NoteSequencer& sequencer : sequencers) {
        sequencer.flushNoteOffs(context);
    }
    mergeNotes();
}

void NoteLaneSequencerChain::processSpan(const engine::Context* context, int32_t from, int32_t to)
{
    if (to <= from) {
        return;
    }
    for (NoteSequencer& sequencer : sequencers) {
        if (sequencer.holdsClip()) {
            sequencer.processRange(context, from / 256, to / 256);
        }
    }
}

void NoteLaneSequencerChain::start(const engine::Context* context, const engine::ClipEvent& event)
{
    auto* clip = static_cast<ClipEventNode*>(event.node);
    if (clip == nullptr || clip->contentNode == nullptr || event.slot < 0 || event.slot > 1) {
        return;
    }
    const int32_t pair = event.slot;
    // Notes need no crossfade: a pass always plays on the pair's first member.
    current[pair] = 0;
    const int32_t index = pair * 2;
    sequencers[index].reporting = 1;
    sequencers[index + 1].reporting = 0;
    if (event.kind == engine::ClipEvent::startClip) {
        referencePosition[pair] = event.position;
    }
    // A pass started over one still playing: its notes are released first
    // (those held at the new position go on), so that none is left hanging.
    if (sequencers[index].holdsClip()) {
        sequencers[index].releaseAll(context, event.time);
    }
    sequencers[index].startPlaying(context, event.time, context->getBeatTimeAt(event.time / 256), clip,
                                   event.contentPosition, event.seed, event.loopIteration);
}

void NoteLaneSequencerChain::stop(const engine::Context* context, const engine::ClipEvent& event)
{
    if (event.slot < 0 || event.slot > 1) {
        return;
    }
    const int32_t pair = event.slot;
    if (event.flags[2] == 0 || context->stopped) {
        for (int32_t index = pair * 2; index < pair * 2 + 2; ++index) {
            if (sequencers[index].holdsClip()) {
                stopMember(context, index, event.time);
            }
        }
    }
    if (context->stopped) {
        current[pair] = 0;
    }
}

void NoteLaneSequencerChain::stopMember(const engine::Context* context, int32_t index, int32_t time)
{
    sequencers[index].releaseAll(context, time);
    sequencers[index].hidePlayPosition();
    sequencers[index].clearClip();
}

void NoteLaneSequencerChain::mergeNotes()
{
    // The members' events, merged by time; at equal times the lower member first.
    engine::EventBufferBase* out = notes.getBuffer();
    uint32_t next[NOTE_SEQUENCER_COUNT] = {};
    for (;;) {
        int32_t chosen = -1;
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
