/*
 * Routes notes to drum pads by key and sums the pads' audio. build() merges the node's note input
 * with the preview player's notes. In a block, processDrumPads() runs the merger, hands an event
 * to the first pad that takes its key and channel, applies chokes, runs the active pads and adds
 * up their output. Pads without dependencies may run on helper threads, the others follow on the
 * calling thread. padsRouted runs parallel to chains and tells the next block which note inputs to
 * clear. build() has to come before the first block, which uses noteMerger unconditionally.
 */
#include "tmo/device/DrumPadsNode.h"

#include "engine/core/Arguments.h"
#include "engine/core/Context.h"
#include "engine/core/Engine.h"
#include "engine/core/PortLayout.h"
#include "engine/core/ProcessorCreator.h"
#include "engine/event/EventBuffer.h"
#include "engine/processor/NoteMergeProcessor.h"
#include "engine/vector/AudioBuffer.h"
#include "tmo/engine/HeldParts.h"
#include "tmo/engine/EngineObject.h"

namespace tmo::core {

namespace {

constexpr engine::PortType NOTES = 12;

engine::NoteMergeProcessor<engine::NoteEvent>* makeNoteMerger()
{
    // Inport 0 takes the node's own notes and inport 1 those of the preview player; see build().
    const engine::PortLayout layout{nullptr, engine::PortTypeList{NOTES, NOTES}, engine::PortTypeList{NOTES}};
    return engine::ProcessorCreatorSingleton<engine::NoteMergeProcessor<engine::NoteEvent>>::getInstance()->create(
        &layout, nullptr);
}

bool validKey(int32_t key) noexcept
{
    return key >= 0 && key < 128;
}

} // namespace

DrumPadsNode::DrumPadsNode(EngineObject* pads, bool handlePdcSeparately, std::unique_ptr<DrumChokeTable> table,
                           Parts initial)
    : MultiNestedDeviceChainContainerNode(pads, handlePdcSeparately, Traits{true, false, false}), parts(initial),
      chokes(std::move(table))
{
    reserveForPads();
}

DrumPadsNode::~DrumPadsNode()
{
    // Helpers run processPadFromThread() on this object's members, so they must be finished before
    // anything is torn down.
    task.waitForHelpers();
    delete noteMerger;
    deleteHeldPart(noteObserver);
    deleteHeldPart(previewPlayer);
}

void DrumPadsNode::build()
{
    noteObserver = replaceHeldPart(this, parts.noteObserver, noteObserver);
    previewPlayer = replaceHeldPart(this, parts.previewNotePlayer, previewPlayer);
    // build() may run again: the merger of an earlier run is replaced, and the old held parts are
    // passed to replaceHeldPart() above.
    delete noteMerger;
    noteMerger = makeNoteMerger();
    // The new merger exists before the base build runs, so getChainInput(1) already has an outport
    // to give during it.
    MultiNestedDeviceChainContainerNode::build();
    if (notesInput != nullptr) {
        noteMerger->connectInport(0, notesInput);
    }
    if (previewPlayer != nullptr) {
        noteMerger->connectInport(1, previewPlayer->getOutport(0));
    }
    if (noteObserver != nullptr) {
        noteObserver->connectInport(0, noteMerger->getOutport(0));
        noteObserver->setParent(this);
    }
    if (previewPlayer != nullptr) {
        previewPlayer->setParent(this);
    }
    noteMerger->setParent(this);
    reserveForPads();
}

void DrumPadsNode::connectInport(engine::uint port, const engine::Outport* outport)
{
    MultiNestedDeviceChainContainerNode::connectInport(port, outport);
    // Before build() there is no merger to connect; build() then wires inport 0 itself from
    // notesInput.
    if (port == 1 && noteMerger != nullptr && outport != nullptr) {
        noteMerger->connectInport(0, outport);
    }
}

const engine::Outport* DrumPadsNode::getChainInput(uint32_t kind) const
{
    if (kind == 0) {
        return audioInput;
    }
    // Chains get the merged notes and not the raw input, so previewed notes reach them as well.
    // Null until build() has made the merger.
    return kind == 1 && noteMerger != nullptr ? noteMerger->getOutport(0) : nullptr;
}

void DrumPadsNode::processMessage(engine::uint messageId, const engine::Arguments* arguments)
{
    // The node takes ownership of the table in argument 0, so the sender must not delete it. A
    // null pointer turns choking off, as routeNotes() tests chokes before use.
    if (messageId == CHOKE_TABLE_MESSAGE && arguments != nullptr && arguments->count > 0) {
        // The replaced table is freed here; the model sends tables seldom
        // and the table is small.
        chokes.reset(static_cast<DrumChokeTable*>(arguments->getPointer(0)));
        return;
    }
    MultiNestedDeviceChainContainerNode::processMessage(messageId, arguments);
}

void DrumPadsNode::activate()
{
    MultiNestedDeviceChainContainerNode::activate();
    for (engine::Processable* part : {static_cast<engine::Processable*>(noteObserver),
                                      static_cast<engine::Processable*>(previewPlayer),
                                      static_cast<engine::Processable*>(noteMerger)}) {
        if (part != nullptr) {
            part->activate();
        }
    }
}

void DrumPadsNode::deactivate()
{
    for (engine::Processable* part : {static_cast<engine::Processable*>(noteObserver),
                                      static_cast<engine::Processable*>(previewPlayer),
                                      static_cast<engine::Processable*>(noteMerger)}) {
        if (part != nullptr) {
            part->deactivate();
        }
    }
    // Pads go to sleep one by one during playback, so just those still active are deactivated
    // here.
    for (std::size_t i = 0; i < chains.size(); ++i) {
        if (chains.get(i)->active) {
            chains.get(i)->deactivate();
        }
    }
    MultiNestedDeviceChainContainerNode::deactivate();
}

void DrumPadsNode::invalidateProcessFunc(engine::Processable* changedChild)
{
    updateProcessFunc();
    // chooseProcessFunc() gives the same function whatever the state, so that choice can't show
    // that a preview note is waiting. The parent is told explicitly once the preview player has
    // something to run.
    if (previewPlayer != nullptr && changedChild == previewPlayer && !previewPlayer->processFunc.isEmpty()) {
        forwardToParent();
    }
}

engine::ProcessableAndProcessFunc DrumPadsNode::chooseProcessFunc(engine::ProcessableOptions*)
{
    return engine::ProcessableAndProcessFunc::of(this, &DrumPadsNode::processDrumPads);
}

void DrumPadsNode::forgetPart(EngineObjectNode* part)
{
    if (part == noteObserver) {
        noteObserver = nullptr;
    } else if (part == previewPlayer) {
        previewPlayer = nullptr;
        if (noteMerger != nullptr) {
            // The merger still points at the leaving player's outport; the empty outport takes its
            // place so that the next block does not read a node that is gone.
            noteMerger->connectInport(1, engine::EventOutport::getEmptyNoteOutport());
        }
    } else {
        MultiNestedDeviceChainContainerNode::forgetPart(part);
    }
}

void DrumPadsNode::reserveForPads()
{
    // processDrumPads() pushes at most one entry per chain into parallelList, so room reserved
    // here spares it an allocation during a block. With 3 chains 8 entries are reserved, with 20
    // chains 20.
    const std::size_t wanted = std::max<std::size_t>(chains.size(), 8);
    padsRouted.reserve(wanted);
    parallelList.reserve(wanted);
}

void DrumPadsNode::onChainAdded(std::size_t index)
{
    reserveForPads();
    // Flags must shift together with the chains: inserting at index 1 turns {1, 0} into {1, 0, 0},
    // so the pad that moved up keeps its own flag.
    padsRouted.insert(padsRouted.begin() + std::ptrdiff_t(index), uint8_t{0});
}

void DrumPadsNode::onChainRemoved(std::size_t index)
{
    if (index < padsRouted.size()) {
        padsRouted.erase(padsRouted.begin() + std::ptrdiff_t(index));
    }
}

void DrumPadsNode::onChainsCleared()
{
    padsRouted.clear();
    parallelList.clear();
}

NestedDeviceChainNode* DrumPadsNode::firstPadPlaying(int32_t key, const engine::NoteEvent* passing) const noexcept
{
    // Order decides: when two pads play the same key, the lower index wins, unless passing is
    // given and that pad's filter rejects the event's channel. Without passing the filter is not
    // asked at all.
    for (std::size_t i = 0; i < chains.size(); ++i) {
        NestedDeviceChainNode* pad = chains.get(i);
        if (pad->getPlayNote() == key && (passing == nullptr || pad->passesFilter(passing->channel))) {
            return pad;
        }
    }
    return nullptr;
}

void DrumPadsNode::markRouted(const NestedDeviceChainNode* pad) noexcept
{
    for (std::size_t i = 0; i < chains.size(); ++i) {
        if (chains.get(i) == pad) {
            // Makes the next block clear this pad's note input; without the flag the same events
            // would still be there and sound again.
            padsRouted[i] = 1;
            return;
        }
    }
}

void DrumPadsNode::choke(const engine::NoteEvent& event)
{
    for (const DrumChokeEntry& entry : *chokes) {
        // The early exit needs the table sorted by sourceKey, ascending. For key 38 and entries
        // 36>42, 38>46, 42>46, the first is skipped, the second applied, and the third ends the
        // loop.
        if (entry.sourceKey > event.key) {
            break;
        }
        if (entry.sourceKey != event.key) {
            continue;
        }
        NestedDeviceChainNode* target = firstPadPlaying(entry.targetKey, nullptr);
        // A sleeping pad has no voices to cut, and unlike routeNotes() this must not wake it.
        if (target == nullptr || !target->active) {
            continue;
        }
        if (target->passesFilter(event.channel)) {
            if (engine::EventBufferBase* input = target->noteInputBuffer()) {
                engine::NoteEvent release{};
                // The release takes the time of the note that caused it, so the cut falls at the
                // same position in the block.
                release.time = event.time;
                release.type = engine::NoteEvent::releaseAllVoices;
                // The filter above sees the incoming channel; the override is applied only to what
                // the pad receives. -1 means no override.
                release.channel = target->getOverrideChannel() != -1 ? target->getOverrideChannel() : event.channel;
                release.key = entry.targetKey;
                input->append(release);
            }
        }
        markRouted(target);
        keysWithNotes[entry.targetKey] = true;
    }
}

void DrumPadsNode::routeNotes(const engine::EventBufferBase& events)
{
    for (uint32_t e = 0; e < events.count; ++e) {
        const auto& event = events.event<engine::NoteEvent>(e);
        // Raw MIDI carries no key; keys outside 0 .. 127 name no pad.
        if (event.type == engine::NoteEvent::midiMessage || !validKey(event.key)) {
            continue;
        }
        // Set before a pad is looked up, so a key counts as played even if the channel filter of
        // its pad turns the event away.
        keysWithNotes[std::size_t(event.key)] = true;
        NestedDeviceChainNode* pad = firstPadPlaying(event.key, &event);
        if (pad == nullptr) {
            continue;
        }
        if (engine::EventBufferBase* input = pad->noteInputBuffer()) {
            // The event belongs to the merger's buffer, so the channel is changed in a copy.
            // Otherwise other readers such as noteObserver would see the pad's channel.
            engine::NoteEvent copy = event;
            if (pad->getOverrideChannel() != -1) {
                copy.channel = pad->getOverrideChannel();
            }
            input->append(copy);
        }
        markRouted(pad);
        // An incoming note wakes a sleeping pad, which puts it among the pads run later in this
        // same block.
        if (!pad->active) {
            pad->activate();
        }
        if (event.type == engine::NoteEvent::noteOn && chokes != nullptr) {
            choke(event);
        }
    }
}

void DrumPadsNode::processPadFromThread(uint32_t item)
{
    // item indexes parallelList, not chains: with parallelList {0, 3}, item 1 is chain 3. An item
    // touches just its own pad; the shared output is summed later by the calling thread.
    NestedDeviceChainNode& pad = *chains.get(parallelList[item]);
    if (pad.processFunc.isEmpty()) {
        pad.processedThisBlock = false;
        pad.deactivate();
        return;
    }
    pad.processFunc.call(blockContext);
    pad.processedThisBlock = true;
}

void DrumPadsNode::processDrumPads(const engine::Context* context)
{
    // Helper threads get no context argument and read it here; it is valid only until the end of
    // this call.
    blockContext = context;
    output->getBuffer()->setSilent();
    // Order matters: the merger reads the player's notes of this block, and the observer reads the
    // merger's.
    for (engine::Processable* part : {static_cast<engine::Processable*>(previewPlayer),
                                      static_cast<engine::Processable*>(noteMerger),
                                      static_cast<engine::Processable*>(noteObserver)}) {
        if (part != nullptr) {
            part->processFunc.call(context);
        }
    }
    const std::size_t count = chains.size();
    // Last block's events have to go before routeNotes() appends new ones.
    for (std::size_t i = 0; i < count; ++i) {
        if (padsRouted[i] != 0) {
            if (engine::EventBufferBase* input = chains.get(i)->noteInputBuffer()) {
                input->clear();
            }
            padsRouted[i] = 0;
        }
    }
    keysWithNotes.fill(false);
    if (const engine::EventBufferBase* events =
            static_cast<const engine::EventOutport*>(noteMerger->getOutport(0))->resolveEvents()) {
        routeNotes(*events);
    }

    parallelList.clear();
    for (std::size_t i = 0; i < count; ++i) {
        NestedDeviceChainNode* pad = chains.get(i);
        if (!pad->active) {
            continue;
        }
        const int32_t key = pad->getPlayNote();
        // validKey() comes first because a pad's play note may lie outside the 128 entries of
        // keysWithNotes.
        pad->setInputActivity(false, validKey(key) && keysWithNotes[std::size_t(key)]);
        pad->processedThisBlock = false;
        // Pads with dependencies are kept out of the parallel run and processed below in index
        // order, after the independent ones have finished.
        if (!pad->hasDependencies()) {
            parallelList.push_back(uint32_t(i));
        }
    }
    runItems(task, uint32_t(parallelList.size()), this, &DrumPadsNode::processPadFromThread);

    bool processed = false;
    // Adding up here, on one thread and in chain order, keeps helpers from writing to the same
    // output buffer.
    for (std::size_t i = 0; i < count; ++i) {
        NestedDeviceChainNode* pad = chains.get(i);
        if (!pad->active) {
            continue;
        }
        if (pad->hasDependencies()) {
            if (pad->processFunc.isEmpty()) {
                pad->deactivate();
                continue;
            }
            pad->processFunc.call(context);
            pad->processedThisBlock = true;
            processed = true;
            addChainOutput(*pad, context->chunkLength);
            continue;
        }
        if (pad->processedThisBlock) {
            addChainOutput(*pad, context->chunkLength);
            processed = true;
        }
        // Checked again after the run, since a pad may have run out of work while processing. Its
        // last output has already been added by then.
        if (pad->processFunc.isEmpty()) {
            pad->deactivate();
        }
    }
    keepsParentAwake = processed;
    blockContext = nullptr;
}

} // namespace tmo::core
