/*
 * Runs the nodes that feed audio and notes to nested chains according to a ChainSelection. A
 * processing pass first runs the index node, then silences the output, applies index events and
 * notes to the selection, runs the chains in activeList and finally publishes the index. The
 * effect selector crossfades its audio input between chains, while the instrument selector sends
 * each note to the chain selected at that moment and remembers who holds it. The fades, the
 * records and the indices in activeList are tied to positions in the chain list, so each edit of
 * that list must shift them too.
 */
#include "tmo/device/ChainSelectorNodes.h"

#include <algorithm>
#include <cmath>

#include "engine/core/Arguments.h"
#include "engine/core/Context.h"
#include "engine/core/Engine.h"
#include "engine/event/EventBuffer.h"
#include "engine/vector/AudioBuffer.h"
#include "tmo/engine/HeldParts.h"
#include "tmo/engine/NodeManager.h"

namespace tmo::core {

namespace {

constexpr uint32_t CONTROL_CHANGE = 0xB;
constexpr int32_t SUSTAIN_PEDAL = 64;

// Sizes the gain buffers in frames, with 1024 standing in when there is no engine or its block
// size is still 0.
uint32_t internalBlockSize()
{
    engine::Engine* engine = engine::Engine::instance;
    return engine != nullptr && engine->_internalBlockSize != 0 ? engine->_internalBlockSize : 1024;
}

// Matches the pedal on any channel; the channel sits in the low four bits of the word, where route
// reads it.
bool isSustainPedal(const engine::NoteEvent& event) noexcept
{
    const auto word = uint32_t(event.noteId);
    return event.type == engine::NoteEvent::midiMessage && ((word >> 4) & 0xF) == CONTROL_CHANGE &&
           int32_t((word >> 8) & 0x7F) == SUSTAIN_PEDAL;
}

// Events of the kinds that follow a note: the note-off and its expressions.
bool followsItsNote(int32_t type) noexcept
{
    // The range test depends on the enum order: a type placed between noteOff and
    // pressureExpression would also be routed by held note.
    return (type >= engine::NoteEvent::noteOff && type <= engine::NoteEvent::pressureExpression) ||
           type == engine::NoteEvent::releaseAllVoices || type == 12;
}

// A note event whose channel and key a chain note record holds.
bool recordable(const engine::NoteEvent& event) noexcept
{
    return engine::NoteTracker::valid(event.channel, event.key);
}

} // namespace

// ---- ChainSelectorNode ----

ChainSelectorNode::ChainSelectorNode(EngineObject* selector, bool handlePdcSeparately, Traits traits,
                                     const ChainSelection::Settings& settings, uint32_t seed, ComponentNode* index)
    : MultiNestedDeviceChainContainerNode(selector, handlePdcSeparately, traits), selection(*this, seed, settings),
      indexNode(index)
{
    // The index node is held as a part of this node: the destructor deletes it, and forgetPart
    // clears the pointer if the part goes away earlier.
    if (indexNode != nullptr) {
        indexNode->partHolder = this;
        indexNode->setParent(this);
    }
}

ChainSelectorNode::~ChainSelectorNode()
{
    deleteHeldPart(indexNode);
}

// Clearing the pointer keeps the destructor and later passes from reaching a node that is gone.
void ChainSelectorNode::forgetPart(EngineObjectNode* part)
{
    if (part == indexNode) {
        indexNode = nullptr;
        return;
    }
    MultiNestedDeviceChainContainerNode::forgetPart(part);
}

// Only the first argument is read, with a boolean turned into 0 or 1 so that switches and numbers
// take the same path. A message without arguments, or one the selection does not know, goes to the
// base class.
void ChainSelectorNode::processMessage(engine::uint messageId, const engine::Arguments* arguments)
{
    if (arguments != nullptr && arguments->count > 0) {
        const int32_t value = arguments->getTag(0) == engine::Arguments::boolean ? int32_t(arguments->getBool(0))
                                                                                  : arguments->getInt(0);
        if (selection.processMessage(messageId, value)) {
            return;
        }
    }
    MultiNestedDeviceChainContainerNode::processMessage(messageId, arguments);
}

void ChainSelectorNode::activate()
{
    MultiNestedDeviceChainContainerNode::activate();
    selection.reset();
    if (indexNode != nullptr) {
        indexNode->activate();
    }
}

void ChainSelectorNode::deactivate()
{
    MultiNestedDeviceChainContainerNode::deactivate();
    if (indexNode != nullptr) {
        indexNode->deactivate();
    }
}

// The plain selector handles no audio or notes itself and runs just its index node; the effect and
// instrument selectors override this choice.
engine::ProcessableAndProcessFunc ChainSelectorNode::chooseProcessFunc(engine::ProcessableOptions*)
{
    return engine::ProcessableAndProcessFunc::of(this, &ChainSelectorNode::processIndexOnly);
}

void ChainSelectorNode::processIndexOnly(const engine::Context* context)
{
    runIndexNode(context);
}

void ChainSelectorNode::refreshSettingsNode()
{
    MultiNestedDeviceChainContainerNode::refreshSettingsNode();
    if (indexNode != nullptr) {
        indexNode->refreshSettingsNode();
    }
    // From here on the selection follows chain edits, so this comes after the settings of the base
    // and the index node have been refreshed.
    selection.makeReady();
}

void ChainSelectorNode::addChildNode(uint32_t kind, EngineObjectNode* child, std::size_t index)
{
    MultiNestedDeviceChainContainerNode::addChildNode(kind, child, index);
    // The base class has added the chain by now, so size() - 1 is the last valid place, and an
    // index beyond the end is brought back to it. With 3 chains and index 100, the selection is
    // told 3.
    selection.chainAdded(std::min(index, chains.size() - 1));
}

void ChainSelectorNode::removeChildNode(uint32_t kind, EngineObjectNode* child, std::size_t index)
{
    // The place is looked up before the base class removes the chain, since afterwards it could
    // not be found. The given index is tried first, then the list is searched; if the chain is not
    // there, the selection is left untouched.
    std::size_t at = index;
    if (at >= chains.size() || chains.get(at) != child) {
        for (at = 0; at < chains.size() && chains.get(at) != child; ++at) {
        }
    }
    const bool present = at < chains.size();
    MultiNestedDeviceChainContainerNode::removeChildNode(kind, child, index);
    if (present) {
        selection.chainRemoved(at);
    }
    rechooseAwake();
}

void ChainSelectorNode::clearChildNodes(uint32_t kind)
{
    MultiNestedDeviceChainContainerNode::clearChildNodes(kind);
    selection.chainsCleared();
    rechooseAwake();
}

// An edit of the chain list also wakes a suspended node: the flag is cleared and the process
// function chosen a second time, now with the flag down.
void ChainSelectorNode::rechooseAwake()
{
    updateProcessFunc();
    if (suspended) {
        suspended = false;
        updateProcessFunc();
    }
}

// A null value sends a report without arguments, as the MIDI learn report does. The value is read
// before returning, so it may point at a local variable.
void ChainSelectorNode::reportSelection(uint32_t reportId, const int32_t* value)
{
    auto* arguments = new engine::ArgumentsToObject();
    if (value != nullptr) {
        arguments->addInt(*value);
    }
    // The manager at work on the current thread takes precedence over the node's active one.
    NodeManager* manager = NodeManager::applyingOnThisThread();
    if (manager == nullptr) {
        manager = activeNodeManager();
    }
    if (manager != nullptr && getEngineObject() != nullptr) {
        manager->sendMessageToComponent(getEngineObject(), reportId, arguments);
        return;
    }
    // Nothing took over the arguments on this path, so they are freed here.
    delete arguments;
}

// Calls the index node before reading its outport, so the events belong to the current block.
// Returns null if there is no index node or it has no outport.
const engine::EventBufferBase* ChainSelectorNode::runIndexNode(const engine::Context* context)
{
    if (indexNode == nullptr) {
        return nullptr;
    }
    indexNode->processFunc.call(context);
    auto* outport = static_cast<engine::EventOutport*>(indexNode->getOutport(0));
    return outport != nullptr ? outport->resolveEvents() : nullptr;
}

const engine::EventBufferBase* ChainSelectorNode::incomingNotes() const noexcept
{
    return notesInput != nullptr ? static_cast<const engine::EventOutport*>(notesInput)->resolveEvents() : nullptr;
}

// ---- EffectSelectorNode ----

EffectSelectorNode::EffectSelectorNode(EngineObject* selector, bool handlePdcSeparately,
                                       const ChainSelection::Settings& settings, uint32_t seed,
                                       ComponentNode* indexNode, double sampleRate)
    : ChainSelectorNode(selector, handlePdcSeparately, Traits{false, false, true}, settings, seed, indexNode)
{
    // The fade lasts 5 ms, which is 240 frames at 48000 Hz, and has at least one entry so that the
    // table is never empty.
    const auto frames = std::max(int32_t(sampleRate * 0.005), 1);
    fadeTable.resize(std::size_t(frames));
    const float step = float(1.0 / double(frames));
    const float quarter = float(M_PI / 2.0);
    for (int32_t i = 0; i < frames; ++i) {
        // The sine runs from -90 towards +90 degrees, giving 0 at the first entry and 0.5 halfway,
        // at entry 120 of 240.
        const float x = float(M_PI * double(i)) * step - quarter;
        fadeTable[std::size_t(i)] = 0.5f + 0.5f * std::sin(x);
    }
    // The formula stops one step short of the top, so the last entry is set to exactly 1 to let a
    // finished fade reach full level.
    fadeTable.back() = 1.0f;
}

EffectSelectorNode::~EffectSelectorNode() = default;

engine::ProcessableAndProcessFunc EffectSelectorNode::chooseProcessFunc(engine::ProcessableOptions*)
{
    return engine::ProcessableAndProcessFunc::of(this, &EffectSelectorNode::process);
}

void EffectSelectorNode::activate()
{
    ChainSelectorNode::activate();
    // activeList outlives deactivate, so the chains that were running before are the ones started
    // again.
    for (int32_t c : activeList) {
        chains.get(std::size_t(c))->activate();
    }
}

void EffectSelectorNode::deactivate()
{
    for (int32_t c : activeList) {
        chains.get(std::size_t(c))->deactivate();
    }
    ChainSelectorNode::deactivate();
}

// Gives the new chain its own gain buffer as audio input; shapeGain writes there what the chain
// then reads. Chains at or after the index move up by one, so their entries in activeList do too.
void EffectSelectorNode::onChainAdded(std::size_t index)
{
    Fade fade;
    fade.gain = std::make_unique<engine::AudioOutport>(internalBlockSize(), 2);
    chains.get(index)->connectInport(0, fade.gain.get());
    fades.insert(fades.begin() + std::ptrdiff_t(index), std::move(fade));
    for (int32_t& c : activeList) {
        if (c >= int32_t(index)) {
            ++c;
        }
    }
    // Room for every chain is made here, so ensureChainRunning can append during processing
    // without allocating.
    activeList.reserve(chains.size());
}

void EffectSelectorNode::onChainRemoved(std::size_t index)
{
    if (index < fades.size()) {
        fades.erase(fades.begin() + std::ptrdiff_t(index));
    }
    // The erase must come before the renumbering. With active chains {1, 2} and chain 1 removed,
    // {2} remains and becomes {1}; the other way round, the chain that moved down would be erased
    // as well.
    activeList.erase(std::remove(activeList.begin(), activeList.end(), int32_t(index)), activeList.end());
    for (int32_t& c : activeList) {
        if (c > int32_t(index)) {
            --c;
        }
    }
}

void EffectSelectorNode::onChainsCleared()
{
    fades.clear();
    activeList.clear();
}

// Puts a chain into activeList at most once. An index out of range, such as a selection of -1, and
// a chain whose channel is inactive are ignored.
void EffectSelectorNode::ensureChainRunning(int32_t chain)
{
    if (chain < 0 || chain >= int32_t(chains.size())) {
        return;
    }
    NestedDeviceChainNode& node = *chains.get(std::size_t(chain));
    if (!node.isChannelActive() || std::find(activeList.begin(), activeList.end(), chain) != activeList.end()) {
        return;
    }
    activeList.push_back(chain);
    // Notes left from the chain's last run must not sound when it starts again.
    if (engine::EventBufferBase* input = node.noteInputBuffer()) {
        input->clear();
    }
    if (!node.active) {
        node.activate();
    }
}

// Returns the gain for one frame and moves the position up a step; at the last entry it stays put
// and keeps returning 1.
float EffectSelectorNode::rising(Fade& fade) noexcept
{
    const auto last = int32_t(fadeTable.size()) - 1;
    const float gain = fadeTable[std::size_t(std::clamp(fade.position, 0, last))];
    if (fade.position < last) {
        ++fade.position;
    }
    return gain;
}

// Reads the table mirrored: with 240 entries, position 239 gives 1 and position 0 gives 0. Both
// directions share the position, so a fade turned round midway goes on from nearly the same level:
// at 120, rising gives 0.5 and falling about 0.507.
float EffectSelectorNode::falling(Fade& fade) noexcept
{
    const auto last = int32_t(fadeTable.size()) - 1;
    const float gain = 1.0f - fadeTable[std::size_t(std::clamp(last - fade.position, 0, last))];
    if (fade.position > 0) {
        --fade.position;
    }
    return gain;
}

// Writes the chain's input for this block and returns false only when the chain is unselected and
// fully faded out, in which case the buffer is silent.
bool EffectSelectorNode::shapeGain(std::size_t chain, uint32_t frames)
{
    Fade& fade = fades[chain];
    engine::AudioBuffer& gain = *fade.gain->getBuffer();
    const engine::AudioBuffer* input =
        audioInput != nullptr ? static_cast<const engine::AudioOutport*>(audioInput)->resolveAudio() : nullptr;
    const auto last = int32_t(fadeTable.size()) - 1;
    const bool selected = int32_t(chain) == selection.getSelection();
    // With no fade starting in this block, a finished fade needs no work per frame: the input is
    // copied unchanged or the buffer silenced.
    if (fade.fadeInStart == -1 && fade.fadeOutStart == -1) {
        if (selected && fade.position >= last) {
            if (input != nullptr) {
                gain.copyFrom(*input, frames);
            } else {
                gain.setSilent();
            }
            return true;
        }
        if (!selected && fade.position < 1) {
            gain.setSilent();
            return false;
        }
    }
    gain.layout = 2;
    float* g = gain.samples();
    for (uint32_t f = 0; f < frames; ++f) {
        bool up;
        // Before its start frame a fade-in still falls, and a fade-out still rises. With
        // fadeOutStart 64, frames 0 to 63 hold or approach full level and frame 64 begins the
        // descent. Without a start in this block, an unfinished fade goes on towards the level the
        // selection calls for.
        if (fade.fadeInStart != -1) {
            up = int32_t(f) >= fade.fadeInStart;
        } else if (fade.fadeOutStart != -1) {
            up = int32_t(f) < fade.fadeOutStart;
        } else {
            up = selected;
        }
        const float level = up ? rising(fade) : falling(fade);
        for (uint32_t c = 0; c < 2; ++c) {
            float x = 0.0f;
            if (input != nullptr) {
                // A compressed buffer holds one value per channel for the whole block, so the
                // frame number plays no part in reading it.
                x = input->isCompressed() ? input->samples()[c] : input->samples()[f * input->frameStride() + c];
            }
            g[2 * f + c] = level * x;
        }
    }
    return true;
}

void EffectSelectorNode::process(const engine::Context* context)
{
    const engine::EventBufferBase* index = runIndexNode(context);
    engine::AudioBuffer& sum = *output->getBuffer();
    sum.setSilent();
    const uint32_t frames = context->chunkLength;
    const engine::AudioBuffer* input =
        audioInput != nullptr ? static_cast<const engine::AudioOutport*>(audioInput)->resolveAudio() : nullptr;
    // Without chains the input passes straight through. While MIDI learn is on, the selection pass
    // below must still run to see the events.
    if (chains.empty() && !selection.getSettings().midiLearn) {
        if (input != nullptr) {
            sum.add(*input, frames);
        }
        selection.publishEffectiveIndex();
        return;
    }
    const bool silent = input == nullptr || input->isSilent(frames);
    const engine::EventBufferBase* notes = incomingNotes();
    const bool hasNotes = notes != nullptr && notes->count > 0;
    // The selected chain is started before the pass, so that audio reaches it even if no index
    // event arrives in this block.
    if (!silent) {
        ensureChainRunning(selection.getSelection());
    }
    const auto* events = hasNotes ? &notes->event<engine::NoteEvent>(0) : nullptr;
    // The first callback starts the newly selected chain and marks where the two fades begin. The
    // second does nothing, because notes go to every running chain further down, whatever the
    // selection.
    selection.runPass(
        index, events, hasNotes ? notes->count : 0,
        [&](const engine::IntEvent& event, int32_t before) {
            const int32_t now = selection.getSelection();
            ensureChainRunning(now);
            // With silent input there is nothing to crossfade, so no start frame is set; shapeGain
            // then moves the level by the selection alone.
            if (silent || now == before) {
                return;
            }
            // The low eight bits are a fraction of a frame: time 16640 is frame 65. A start
            // clamped to the block length falls after the last frame of this block.
            const int32_t frame = std::clamp(event.time >> 8, 0, int32_t(frames));
            if (now >= 0 && std::size_t(now) < fades.size() && fades[std::size_t(now)].fadeInStart == -1) {
                fades[std::size_t(now)].fadeInStart = frame;
                fades[std::size_t(now)].fadeOutStart = -1;
            }
            if (before >= 0 && std::size_t(before) < fades.size()) {
                fades[std::size_t(before)].fadeOutStart = frame;
            }
        },
        [](const engine::NoteEvent&) {});

    bool ran = false;
    // The index advances only when the chain stays, since erasing moves the next chain into the
    // same place.
    for (std::size_t a = 0; a < activeList.size();) {
        const auto c = std::size_t(activeList[a]);
        NestedDeviceChainNode& chain = *chains.get(c);
        if (!chain.isChannelActive()) {
            ++a;
            continue;
        }
        // The gain buffer has to be filled before the chain's process function reads it.
        const bool sounding = shapeGain(c, frames);
        if (engine::EventBufferBase* chainNotes = chain.noteInputBuffer()) {
            chainNotes->clear();
            for (uint32_t i = 0; hasNotes && i < notes->count; ++i) {
                chain.receiveNote(notes->event<engine::NoteEvent>(i));
            }
        }
        chain.setInputActivity(!silent && sounding, hasNotes);
        // Start frames count within one block only; left in place, they would restart the fade in
        // the next one.
        fades[c].fadeInStart = -1;
        fades[c].fadeOutStart = -1;
        if (!chain.processFunc.isEmpty()) {
            chain.processFunc.call(context);
            addChainOutput(chain, frames);
            ran = true;
            ++a;
        } else {
            // An empty process function takes the chain out of the list; ensureChainRunning puts
            // it back when it is needed again.
            chain.deactivate();
            activeList.erase(activeList.begin() + std::ptrdiff_t(a));
        }
    }
    if (ran) {
        keepsParentAwake = true;
    } else {
        // Reached without chains only while MIDI learn is on, and then the input is passed through
        // here.
        if (chains.empty() && input != nullptr) {
            sum.add(*input, frames);
        }
        keepsParentAwake = !silent || (indexNode != nullptr && indexNode->keepsParentAwake);
    }
    selection.publishEffectiveIndex();
}

// ---- InstrumentSelectorNode ----

InstrumentSelectorNode::InstrumentSelectorNode(EngineObject* selector, bool handlePdcSeparately,
                                               const ChainSelection::Settings& settings, uint32_t seed,
                                               ComponentNode* indexNode)
    : ChainSelectorNode(selector, handlePdcSeparately, Traits{false, false, false}, settings, seed, indexNode)
{
}

engine::ProcessableAndProcessFunc InstrumentSelectorNode::chooseProcessFunc(engine::ProcessableOptions*)
{
    return engine::ProcessableAndProcessFunc::of(this, &InstrumentSelectorNode::process);
}

void InstrumentSelectorNode::activate()
{
    ChainSelectorNode::activate();
    for (int32_t c : activeList) {
        chains.get(std::size_t(c))->activate();
    }
}

void InstrumentSelectorNode::deactivate()
{
    for (int32_t c : activeList) {
        chains.get(std::size_t(c))->deactivate();
    }
    ChainSelectorNode::deactivate();
}

void InstrumentSelectorNode::onChainAdded(std::size_t index)
{
    // Instrument chains take their sound from notes, so their audio inport gets the shared
    // two-channel zero source in place of a buffer of their own.
    chains.get(index)->connectInport(0, engine::AudioOutport::getZeroOutport(2));
    for (int32_t& c : activeList) {
        if (c >= int32_t(index)) {
            ++c;
        }
    }
    // route looks up records[c] for chains.get(c), so the two lists must keep the same order and
    // length.
    records.insert(records.begin() + std::ptrdiff_t(index), engine::NoteTracker{});
    activeList.reserve(chains.size());
}

void InstrumentSelectorNode::onChainRemoved(std::size_t index)
{
    activeList.erase(std::remove(activeList.begin(), activeList.end(), int32_t(index)), activeList.end());
    for (int32_t& c : activeList) {
        if (c > int32_t(index)) {
            --c;
        }
    }
    if (index < records.size()) {
        records.erase(records.begin() + std::ptrdiff_t(index));
    }
}

void InstrumentSelectorNode::onChainsCleared()
{
    activeList.clear();
    records.clear();
}

// Starts a chain unless it is running already, and brings its sustain pedals in line with the
// current ones before the caller delivers its event.
void InstrumentSelectorNode::activateChain(engine::time_fx1616 time, int32_t chain)
{
    if (chain < 0 || chain >= int32_t(chains.size()) ||
        std::find(activeList.begin(), activeList.end(), chain) != activeList.end()) {
        return;
    }
    activeList.push_back(chain);
    NestedDeviceChainNode& node = *chains.get(std::size_t(chain));
    // Old notes are cleared before the pedal events below are delivered, so that those are not
    // lost with them.
    if (engine::EventBufferBase* input = node.noteInputBuffer()) {
        input->clear();
    }
    if (!node.active) {
        node.activate();
    }
    // A chain started while the pedal is down starts with its pedal down.
    engine::NoteTracker& record = records[std::size_t(chain)];
    for (int32_t k = 0; k < 16; ++k) {
        const bool down = ((pedalMask >> k) & 1) != 0;
        // A chain that was stopped misses pedal changes, so a difference can go either way and may
        // call for a release as well as a press.
        if (record.isPedalDown(k) == down) {
            continue;
        }
        engine::NoteEvent pedal{};
        pedal.time = time;
        pedal.type = engine::NoteEvent::midiMessage;
        pedal.channel = k;
        // Packs a controller message with the status byte lowest: for k = 2 and the pedal down the
        // word is 0x7F40B2.
        pedal.noteId = int32_t((0xB0u | uint32_t(k)) | (uint32_t(SUSTAIN_PEDAL) << 8) | ((down ? 127u : 0u) << 16));
        node.receiveNote(pedal);
        record.setPedal(k, down);
    }
}

// Pedal events go to every running chain, events that belong to a note go to the chains holding
// that note, and the rest goes to the selected chain.
void InstrumentSelectorNode::route(const engine::NoteEvent& event)
{
    if (isSustainPedal(event)) {
        const int32_t k = int32_t(uint32_t(event.noteId) & 0xF);
        // Bit 0x40 of the value splits the pedal's range in half: 63 is up and 64 is down. The
        // mask keeps one bit per channel for chains that start later.
        const bool down = ((uint32_t(event.noteId) >> 16) & 0x40) != 0;
        pedalMask = down ? pedalMask | (1u << k) : pedalMask & ~(1u << k);
        for (int32_t c : activeList) {
            chains.get(std::size_t(c))->receiveNote(event);
            records[std::size_t(c)].setPedal(k, down);
        }
        return;
    }
    if (followsItsNote(event.type)) {
        if (!recordable(event)) {
            return;
        }
        // All chains are searched, not just the selected one, because the selection may have moved
        // on since the note began. A note started on chain 0 still gets its note-off there after
        // chain 1 is selected.
        for (std::size_t c = 0; c < chains.size(); ++c) {
            engine::NoteTracker& record = records[c];
            if (!record.isHeld(event.channel, event.key)) {
                continue;
            }
            // The holding chain may have stopped in the meantime and must run to receive the
            // event.
            activateChain(event.time, int32_t(c));
            chains.get(c)->receiveNote(event);
            if (event.type == engine::NoteEvent::noteOff) {
                record.noteOff(event.channel, event.key);
            }
        }
        return;
    }
    const int32_t selected = selection.getSelection();
    if (selected < 0 || selected >= int32_t(chains.size())) {
        return;
    }
    // Such a note could not be recorded, and its note-off would then be dropped above, leaving it
    // sounding.
    if (event.type == engine::NoteEvent::noteOn && !recordable(event)) {
        return;
    }
    activateChain(event.time, selected);
    chains.get(std::size_t(selected))->receiveNote(event);
    if (event.type == engine::NoteEvent::noteOn) {
        records[std::size_t(selected)].noteOn(event.channel, event.key);
    }
}

void InstrumentSelectorNode::process(const engine::Context* context)
{
    const engine::EventBufferBase* index = runIndexNode(context);
    output->getBuffer()->setSilent();
    if (!chains.empty() || selection.getSettings().midiLearn) {
        const uint32_t frames = context->chunkLength;
        const bool audio = audioInputAudible(frames);
        const engine::EventBufferBase* notes = incomingNotes();
        const bool hasNotes = notes != nullptr && notes->count > 0;
        // The buffers must be emptied before the pass, since route fills them during it.
        for (int32_t c : activeList) {
            if (engine::EventBufferBase* input = chains.get(std::size_t(c))->noteInputBuffer()) {
                input->clear();
            }
        }
        const bool passNotes = hasNotes && !chains.empty();
        selection.runPass(
            index, passNotes ? &notes->event<engine::NoteEvent>(0) : nullptr, passNotes ? notes->count : 0,
            [&](const engine::IntEvent&, int32_t) {
                // A newly selected chain is started only if there is audio or a note in this
                // block; route starts chains for notes by itself.
                if ((audio || hasNotes) && selection.getSelection() >= 0) {
                    activateChain(0, selection.getSelection());
                }
            },
            [&](const engine::NoteEvent& event) { route(event); });
        bool ran = false;
        for (std::size_t a = 0; a < activeList.size();) {
            const int32_t c = activeList[a];
            if (c < 0 || c >= int32_t(chains.size())) {
                ++a;
                continue;
            }
            NestedDeviceChainNode& chain = *chains.get(std::size_t(c));
            const engine::EventBufferBase* input = chain.noteInputBuffer();
            // Looks at the chain's own buffer, so a chain that was sent no notes in this block is
            // told so even when others were.
            chain.setInputActivity(audio, input != nullptr && input->count > 0);
            if (!chain.processFunc.isEmpty()) {
                chain.processFunc.call(context);
                addChainOutput(chain, frames);
                ran = true;
                ++a;
            } else {
                chain.deactivate();
                activeList.erase(activeList.begin() + std::ptrdiff_t(a));
            }
        }
        keepsParentAwake = ran || (indexNode != nullptr && indexNode->keepsParentAwake);
    }
    // Runs without chains too, so that a selection fallen to -1 is still reported.
    selection.publishEffectiveIndex();
}

} // namespace tmo::core
