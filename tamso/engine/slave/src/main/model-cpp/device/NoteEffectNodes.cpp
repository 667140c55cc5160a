/*
 * Runs note effect chains in two ways and merges the notes they give out into one outport. The
 * layer node copies each incoming event to its active chains; the selector node sends events to
 * the selected chain and to chains that still hold the note concerned. Both clear the chains' note
 * inputs, fill them, run the chains that have a process function and hand the collected outputs to
 * mergeNoteOutputs(). The selector first moves colliding events apart in spread() and keeps one
 * NoteTracker per chain, in the same order as the chain list. The audio output is set silent in
 * both.
 */
#include "tmo/device/NoteEffectNodes.h"

#include <algorithm>
#include <climits>

#include "engine/core/Context.h"
#include "engine/event/Events.h"
#include "engine/vector/AudioBuffer.h"

namespace tmo::core {

namespace {

constexpr engine::PortType NOTES = 12;
constexpr uint16_t INITIAL_EVENTS = 64;

bool isNoteStartOrEnd(const engine::NoteEvent& event) noexcept
{
    return event.type == engine::NoteEvent::noteOn || event.type == engine::NoteEvent::noteOff;
}

bool isSustainPedal(const engine::NoteEvent& event) noexcept
{
    // noteId packs the MIDI bytes as status | data1 << 8 | data2 << 16. Status 0xB3 with
    // controller 64 gives 0x40B3 in the low bytes: the status nibble is 0xB on any channel, and
    // the second byte is 64.
    const auto word = uint32_t(event.noteId);
    return event.type == engine::NoteEvent::midiMessage && ((word >> 4) & 0xF) == 0xB && ((word >> 8) & 0x7F) == 64;
}

// Per-note events that follow their note to every chain holding it.
bool isPerNoteExpression(int32_t type) noexcept
{
    return (type >= engine::NoteEvent::pitchExpression && type <= engine::NoteEvent::pressureExpression) || type == 12;
}

// The result may be null; mergeNoteOutputs() skips such entries.
const engine::EventBufferBase* noteOutputOf(NestedDeviceChainNode& chain)
{
    auto* port = static_cast<engine::EventOutport*>(chain.getOutport(1));
    return port != nullptr ? port->resolveEvents() : nullptr;
}

} // namespace

bool FrameKeys::contains(int32_t channel, int32_t key) const noexcept
{
    for (std::size_t i = 0; i < count; ++i) {
        if (pairs[i].first == channel && pairs[i].second == key) {
            return true;
        }
    }
    return false;
}

// Once CAPACITY pairs are stored, further keys are left out without notice and contains() answers
// false for them.
void FrameKeys::add(int32_t channel, int32_t key) noexcept
{
    if (count < CAPACITY && !contains(channel, key)) {
        pairs[count++] = {channel, key};
    }
}

// Walks all outputs in step with one cursor each, and appends frame by frame; within a frame the
// outputs go in the order given. With dropEndedInFrame, a note end is dropped if a start of the
// same key was merged earlier in that frame, from whichever output. If chain 0 starts key 60 at
// frame 5 and chain 1 ends key 60 at frame 5, only the start comes out, so the new note isn't cut
// off.
void mergeNoteOutputs(const std::vector<const engine::EventBufferBase*>& outputs, std::vector<uint32_t>& positions,
                      uint32_t frames, bool dropEndedInFrame, engine::EventBufferBase& out)
{
    positions.assign(outputs.size(), 0);
    FrameKeys started;
    int64_t frame = 0;
    while (frame < int64_t(frames)) {
        started.clear();
        int64_t next = INT64_MAX;
        for (std::size_t o = 0; o < outputs.size(); ++o) {
            const engine::EventBufferBase* events = outputs[o];
            uint32_t& at = positions[o];
            // Events of earlier frames than the one merged (out of order in
            // their output) go with it rather than being lost.
            while (events != nullptr && at < events->count && (events->timeAt(at) >> 8) <= frame) {
                const auto& event = events->event<engine::NoteEvent>(at++);
                if (dropEndedInFrame && event.type == engine::NoteEvent::noteOn) {
                    started.add(event.channel, event.key);
                } else if (dropEndedInFrame && event.type == engine::NoteEvent::noteOff &&
                           started.contains(event.channel, event.key)) {
                    continue;
                }
                out.append(event);
            }
            if (events != nullptr && at < events->count) {
                // Times carry 8 fractional bits, so >> 8 gives the frame: time 1300 falls in frame
                // 5.
                next = std::min<int64_t>(next, events->timeAt(at) >> 8);
            }
        }
        // Jumps straight to the next frame that holds an event, and by at least one frame so that
        // the loop ends. Events at or beyond frames are not merged.
        frame = next == INT64_MAX ? int64_t(frames) : std::max(next, frame + 1);
    }
}

// ---- NoteEffectLayerNode ----

NoteEffectLayerNode::NoteEffectLayerNode(EngineObject* layer, bool handlePdcSeparately)
    : MultiNestedDeviceChainContainerNode(layer, handlePdcSeparately, Traits{})
{
}

engine::Outport* NoteEffectLayerNode::getOutport(engine::uint port)
{
    // The note outport is created in build(), so port 1 gives null before that.
    return port == 1 ? noteOut.get() : MultiNestedDeviceChainContainerNode::getOutport(port);
}

void NoteEffectLayerNode::build()
{
    MultiNestedDeviceChainContainerNode::build();
    noteOut = std::make_unique<engine::EventOutport>(NOTES, INITIAL_EVENTS);
}

engine::ProcessableAndProcessFunc NoteEffectLayerNode::chooseProcessFunc(engine::ProcessableOptions*)
{
    return engine::ProcessableAndProcessFunc::of(this, &NoteEffectLayerNode::process);
}

void NoteEffectLayerNode::onChainAdded(std::size_t)
{
    // Reserved here so that process() can refill both vectors without allocating: neither gets
    // more entries than there are chains.
    outputs.reserve(chains.size());
    positions.reserve(chains.size());
}

void NoteEffectLayerNode::process(const engine::Context* context)
{
    output->getBuffer()->setSilent();
    engine::EventBufferBase& out = *noteOut->getBuffer();
    out.clear();
    const uint32_t frames = context->chunkLength;
    const bool audio = audioInputAudible(frames);
    const engine::EventBufferBase* incoming =
        notesInput != nullptr ? static_cast<const engine::EventOutport*>(notesInput)->resolveEvents() : nullptr;
    const bool notes = incoming != nullptr && incoming->count > 0;
    if (chains.empty()) {
        // With no chains the notes pass through unchanged.
        for (uint32_t i = 0; notes && i < incoming->count; ++i) {
            out.append(incoming->event<engine::NoteEvent>(i));
        }
        keepsParentAwake = false;
        return;
    }
    outputs.clear();
    bool ran = false;
    for (std::size_t c = 0; c < chains.size(); ++c) {
        NestedDeviceChainNode& chain = *chains.get(c);
        if (!chain.isChannelActive()) {
            continue;
        }
        chain.setInputActivity(audio, notes);
        if (engine::EventBufferBase* input = chain.noteInputBuffer()) {
            // Has to come before the receiveNote() calls, or events of the last block would stay
            // in the input.
            input->clear();
        }
        for (uint32_t i = 0; notes && i < incoming->count; ++i) {
            chain.receiveNote(incoming->event<engine::NoteEvent>(i));
        }
        // A chain without a process function adds nothing to the merge, so the notes it was given
        // go no further.
        if (!chain.processFunc.isEmpty()) {
            chain.processFunc.call(context);
            outputs.push_back(noteOutputOf(chain));
            ran = true;
        }
    }
    mergeNoteOutputs(outputs, positions, frames, true, out);
    keepsParentAwake = ran;
}

// ---- NoteEffectSelectorNode ----

NoteEffectSelectorNode::NoteEffectSelectorNode(EngineObject* selector, bool handlePdcSeparately,
                                               const ChainSelection::Settings& settings, uint32_t seed,
                                               ComponentNode* indexNode)
    : ChainSelectorNode(selector, handlePdcSeparately, Traits{true, false, false}, settings, seed, indexNode),
      workList(engine::EventBufferBase::create(NOTES, INITIAL_EVENTS)),
      pending(engine::EventBufferBase::create(NOTES, INITIAL_EVENTS))
{
}

engine::Outport* NoteEffectSelectorNode::getOutport(engine::uint port)
{
    return port == 1 ? noteOut.get() : ChainSelectorNode::getOutport(port);
}

void NoteEffectSelectorNode::build()
{
    ChainSelectorNode::build();
    noteOut = std::make_unique<engine::EventOutport>(NOTES, INITIAL_EVENTS);
}

engine::ProcessableAndProcessFunc NoteEffectSelectorNode::chooseProcessFunc(engine::ProcessableOptions*)
{
    return engine::ProcessableAndProcessFunc::of(this, &NoteEffectSelectorNode::process);
}

void NoteEffectSelectorNode::onChainAdded(std::size_t index)
{
    // Trackers are found by chain index, so the new one goes in at the same place; appending it
    // would leave later chains with their neighbour's held notes.
    records.insert(records.begin() + std::ptrdiff_t(index), engine::NoteTracker{});
    outputs.reserve(chains.size());
    positions.reserve(chains.size());
}

void NoteEffectSelectorNode::onChainRemoved(std::size_t index)
{
    if (index < records.size()) {
        records.erase(records.begin() + std::ptrdiff_t(index));
    }
}

void NoteEffectSelectorNode::onChainsCleared()
{
    records.clear();
}

void NoteEffectSelectorNode::clearAllBuffers()
{
    // Drops the events waiting for the next block along with the record of held notes. Ends of
    // notes started earlier then reach no chain, since route() looks for a holder.
    workList->clear();
    pending->clear();
    for (engine::NoteTracker& record : records) {
        record.clear();
    }
}

// Moves events apart so that starts and ends of one key don't share a frame: each repeat of a key
// delays itself and what follows by one more frame. On, off, on for key 60, all at frame 10, come
// out at frames 10, 11 and 12. The result goes to workList, and what no longer fits in the block
// goes to pending.
void NoteEffectSelectorNode::spread(const engine::EventBufferBase* incoming, uint32_t frames)
{
    workList->clear();
    int32_t cursor = 0;
    int32_t shift = 0;
    FrameKeys keys;
    auto take = [&](engine::NoteEvent event, bool wasPending) {
        const int32_t frame = event.time >> 8;
        if (frame > cursor + shift) {
            cursor = frame;
            shift = 0;
            keys.clear();
        } else if (frame > cursor) {
            // The event lies inside the stretch already used by delayed ones, so the output
            // position is kept and expressed from the new frame. Cursor 10, shift 2 and an event
            // at 11 give shift 1: it lands at 12, not ahead of the event already there.
            shift = cursor + shift - frame;
            cursor = frame;
        }
        if (isNoteStartOrEnd(event)) {
            if (keys.contains(event.channel, event.key)) {
                ++shift;
            } else {
                keys.add(event.channel, event.key);
            }
        }
        const int32_t at = frame + shift;
        if (uint32_t(at) < frames) {
            event.time = engine::frameToTime(at);
            workList->append(event);
        } else if (wasPending) {
            // An event held over once is put on the last frame rather than held again. This also
            // keeps the first loop below from appending to pending while reading it.
            event.time = engine::frameToTime(int32_t(frames) - 1);
            workList->append(event);
        } else {
            // Stored relative to the next block: position 514 in a block of 512 frames becomes
            // frame 2.
            event.time = engine::frameToTime(at - int32_t(frames));
            pending->append(event);
        }
    };
    // Held-over events go first, being older than the incoming ones, and pending has to be emptied
    // before the new ones are taken.
    for (uint32_t i = 0; i < pending->count; ++i) {
        take(pending->event<engine::NoteEvent>(i), true);
    }
    pending->clear();
    for (uint32_t i = 0; incoming != nullptr && i < incoming->count; ++i) {
        take(incoming->event<engine::NoteEvent>(i), false);
    }
}

void NoteEffectSelectorNode::route(const engine::NoteEvent& event)
{
    if (isSustainPedal(event)) {
        // Bit 0x40 of the value byte is set from 64 up, so 127 means down and 63 means up.
        const bool down = ((uint32_t(event.noteId) >> 16) & 0x40) != 0;
        for (std::size_t c = 0; c < chains.size(); ++c) {
            // The pedal goes to every chain, not just the selected one, so that chains with older
            // notes can release them.
            chains.get(c)->receiveNote(event);
            if (event.channel >= 0 && event.channel < 16) {
                records[c].setPedal(event.channel, down);
            }
        }
        return;
    }
    const bool recordable = engine::NoteTracker::valid(event.channel, event.key);
    if (event.type == engine::NoteEvent::noteOff) {
        for (std::size_t c = 0; recordable && c < chains.size(); ++c) {
            // A note's end goes to the chains that hold it, since the selection may have moved on
            // since its start. An end that no chain holds is dropped.
            if (records[c].isHeld(event.channel, event.key)) {
                records[c].noteOff(event.channel, event.key);
                chains.get(c)->receiveNote(event);
            }
        }
        return;
    }
    const int32_t selected = selection.getSelection();
    if (selected < 0 || selected >= int32_t(chains.size())) {
        return;
    }
    // A start that can't be recorded is dropped, because its end would find no holder and the note
    // would hang.
    if (event.type == engine::NoteEvent::noteOn && !recordable) {
        return;
    }
    const bool channelValid = event.channel >= 0 && event.channel < 16;
    for (std::size_t c = 0; c < chains.size(); ++c) {
        engine::NoteTracker& record = records[c];
        if (int32_t(c) == selected) {
            chains.get(c)->receiveNote(event);
            if (event.type == engine::NoteEvent::noteOn) {
                record.noteOn(event.channel, event.key);
            }
        } else if (isPerNoteExpression(event.type) && recordable &&
                   (record.isHeld(event.channel, event.key) || record.isSustained(event.channel, event.key))) {
            // A chain that is no longer selected still gets expression for notes it holds or
            // sustains, so a bend follows its note.
            chains.get(c)->receiveNote(event);
        } else if (event.type == engine::NoteEvent::midiMessage && channelValid && record.anyOnChannel(event.channel)) {
            chains.get(c)->receiveNote(event);
        }
    }
}

void NoteEffectSelectorNode::process(const engine::Context* context)
{
    // Runs ahead of the pass below, which takes the events it returns.
    const engine::EventBufferBase* index = runIndexNode(context);
    output->getBuffer()->setSilent();
    engine::EventBufferBase& out = *noteOut->getBuffer();
    out.clear();
    const engine::EventBufferBase* incoming = incomingNotes();
    if (chains.empty() && !selection.getSettings().midiLearn) {
        for (uint32_t i = 0; incoming != nullptr && i < incoming->count; ++i) {
            out.append(incoming->event<engine::NoteEvent>(i));
        }
        keepsParentAwake = false;
        selection.publishEffectiveIndex();
        return;
    }
    const uint32_t frames = context->chunkLength;
    const bool audio = audioInputAudible(frames);
    spread(chains.empty() ? nullptr : incoming, frames);
    for (std::size_t c = 0; c < chains.size(); ++c) {
        if (engine::EventBufferBase* input = chains.get(c)->noteInputBuffer()) {
            input->clear();
        }
    }
    const uint32_t count = workList->count;
    // route() reads the selection afresh for each event, so a change made during the pass applies
    // to the events routed after it.
    selection.runPass(
        index, count > 0 ? &workList->event<engine::NoteEvent>(0) : nullptr, count,
        [](const engine::IntEvent&, int32_t) {}, [&](const engine::NoteEvent& event) { route(event); });
    outputs.clear();
    bool ran = false;
    for (std::size_t c = 0; c < chains.size(); ++c) {
        NestedDeviceChainNode& chain = *chains.get(c);
        if (!chain.isChannelActive()) {
            continue;
        }
        const engine::EventBufferBase* input = chain.noteInputBuffer();
        chain.setInputActivity(audio, input != nullptr && input->count > 0);
        if (!chain.processFunc.isEmpty()) {
            chain.processFunc.call(context);
            outputs.push_back(noteOutputOf(chain));
            ran = true;
        }
    }
    // Unlike in the layer, ends are kept even beside a start in the same frame: each chain was
    // sent only the ends of notes it held.
    mergeNoteOutputs(outputs, positions, frames, false, out);
    keepsParentAwake = ran || (indexNode != nullptr && indexNode->keepsParentAwake);
    selection.publishEffectiveIndex();
}

} // namespace tmo::core
