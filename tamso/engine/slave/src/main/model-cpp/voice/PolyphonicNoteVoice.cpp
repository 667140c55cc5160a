/*
 * Ties a note voice processor to its settings, its table of voice states and its helper nodes. The
 * atom supplies the settings at construction and messages change them later; the processor works
 * on its own copies and records voice starts, releases and ends in the table it reaches through
 * its node. In each block the node runs the glide time first, gives the processor the resulting
 * rate and copies the returned count to shared memory. The processor can't reach the table until
 * attach has run, and until then starts, releases and ends go unrecorded.
 */
#include "tmo/voice/PolyphonicNoteVoiceAtom.h"
#include "tmo/voice/PolyphonicNoteVoiceNode.h"

#include <algorithm>
#include <cstring>

#include "engine/core/Arguments.h"
#include "engine/core/Context.h"
#include "engine/core/ProcessorCreator.h"
#include "engine/vector/AudioBuffer.h"
#include "tmo/analysis/EngineAnalysisHelperNode.h"
#include "tmo/common_atoms/MonoMode.h"
#include "tmo/control/DecimalValueAtom.h"
#include "tmo/control/DecimalValueAtomNode.h"
#include "tmo/control/ModulationSourceAtom.h"
#include "tmo/core/VoicePriority.h"
#include "tmo/core/VoiceRetriggerMode.h"
#include "tmo/device/RootGenericModuleNode.h"
#include "tmo/component/VoiceStates.h"
#include "tmo/resource/EngineSharedMemoryHelper.h"
#include "tmo/engine/HeldParts.h"

namespace tmo::common_atoms {

namespace {

// Mode 0 clears both retrigger flags, mode 2 sets both, and any other number sets
// retriggerOnNoteOn alone.
constexpr int32_t RETRIGGER_NEVER = 0;
constexpr int32_t RETRIGGER_ALWAYS = 2;
// Glide times at or below this many seconds switch glide off.
constexpr float SHORTEST_GLIDE = 0.001f;

int32_t ordinalOf(const modrix::core::EnumValue* value, int32_t fallback)
{
    return value != nullptr ? value->getNumber() : fallback;
}

// The node `object` makes (or has), held from now on by the node that asks.
template <class T>
T* adoptNodeOf(core::EngineObject* object)
{
    if (object == nullptr) {
        return nullptr;
    }
    // A node of another class gives null and isn't lent. A node returned from here is a held part
    // of the caller, which has to give it up itself, as the destructor of PolyphonicNoteVoiceNode
    // does.
    auto* node = dynamic_cast<T*>(object->createNode<core::EngineObjectNode>());
    if (node != nullptr) {
        object->lendNode(node);
    }
    return node;
}

} // namespace

// ---- model ----

core::EngineObjectNode* PolyphonicNoteVoiceAtom::instantiateNode()
{
    return new PolyphonicNoteVoiceNode(this);
}

engine::ProcessorCreatorSingletonBase* PolyphonicNoteVoiceAtom::getProcessorCreator()
{
    return engine::ProcessorCreatorSingleton<PolyphonicNoteVoiceProcessor>::getInstance();
}

void PolyphonicNoteVoiceAtom::sendChannelCountToNode()
{
    PolyphonicNoteVoiceAtomBase::sendChannelCountToNode();
    // The spread is a component of its own with one connection per voice, so it has to be told the
    // channel count as well.
    if (core::Component* spread = getVoiceStackSpread()) {
        spread->sendChannelCountToNode();
    }
}

bool PolyphonicNoteVoiceAtom::usesProcessors()
{
    // Outputs are addressed by fixed kind, such as STACK_SPREAD, so their number must match
    // exactly, while one input is enough.
    return getInPortsCount() >= 1 && getOutPortsCount() == PolyphonicNoteVoiceProcessor::OUTPUTS;
}

void PolyphonicNoteVoiceAtom::setMonoMode(MonoMode* value)
{
    PolyphonicNoteVoiceAtomBase::setMonoMode(value);
    auto* arguments = new engine::ArgumentsToNode();
    // The processor tells just two cases apart, so a bool is sent and not the mode's number. A
    // null mode counts as not alternating.
    arguments->addBool(value != nullptr && value->getNumber() == MonoMode::alternating_voices->getNumber());
    sendMessageToNode(MONO_MODE_MESSAGE, arguments);
}

// ---- processor ----

PolyphonicNoteVoiceProcessor::PolyphonicNoteVoiceProcessor(const engine::PortLayout* layout,
                                                           const engine::ProcessorCreationArgument* argument)
    : NoteVoiceExpanderProcessor(
          layout, uint16_t(std::clamp<int32_t>(argument != nullptr ? argument->voiceCount : 1, 1,
                                               int32_t(core::VoiceStates::MAX_VOICES))))
{
    // With an atom of another class, or none, the settings keep the values they had before this
    // body ran.
    auto* atom = dynamic_cast<PolyphonicNoteVoiceAtom*>(layout->atom);
    if (atom == nullptr) {
        return;
    }
    voiceStacking = atom->getVoiceStacking();
    desiredVoices = atom->getDesiredVoices();
    softVoiceLimit = atom->getSoftVoiceLimit();
    alternatingMono = ordinalOf(atom->getMonoMode(), 0) == MonoMode::alternating_voices->getNumber();
    // An unset retrigger mode counts as always, so both flags below become true.
    const int32_t retrigger = ordinalOf(atom->getRetriggerMode(), RETRIGGER_ALWAYS);
    retriggerOnNoteOn = retrigger != RETRIGGER_NEVER;
    retriggerAlways = retrigger == RETRIGGER_ALWAYS;
    voicePriority = ordinalOf(atom->getVoicePriority(), 1);
    legatoGlide = atom->getLegatoGlide();
    stealSameKey = atom->getStealSameKey();
    stealFadeTime = atom->getStealFadeTime();
    isForPluginDevice = atom->getIsForPluginDevice();
    allowOverlappingNotes = atom->getAllowOverlappingNotes();
}

void PolyphonicNoteVoiceProcessor::processMessage(engine::uint id, const engine::Arguments* arguments)
{
    // Each handled message reads argument 0, so a message without arguments is dropped before the
    // switch.
    if (arguments == nullptr || arguments->count == 0) {
        return;
    }
    switch (id) {
    case VOICE_STACKING:
        voiceStacking = arguments->getInt(0);
        wakeWhenSingleVoice();
        break;
    case DESIRED_VOICES:
        desiredVoices = arguments->getInt(0);
        // The new count is stored before this test because wakeWhenSingleVoice reads the field
        // again.
        if (desiredVoices == 1) {
            wakeWhenSingleVoice();
        }
        break;
    case SOFT_VOICE_LIMIT:
        softVoiceLimit = arguments->getInt(0);
        break;
    case ALTERNATING_VOICES:
        alternatingMono = arguments->getBool(0);
        // Also depends on the flag being stored first: with one desired voice, leaving the
        // alternating mode calls the node and entering it doesn't.
        wakeWhenSingleVoice();
        break;
    case RETRIGGER_MODE: {
        const int32_t mode = arguments->getInt(0);
        retriggerOnNoteOn = mode != RETRIGGER_NEVER;
        retriggerAlways = mode == RETRIGGER_ALWAYS;
        break;
    }
    case VOICE_PRIORITY:
        voicePriority = arguments->getInt(0);
        break;
    case LEGATO_GLIDE:
        legatoGlide = arguments->getBool(0);
        break;
    case STEAL_SAME_KEY:
        stealSameKey = arguments->getBool(0);
        break;
    case STEAL_FADE_TIME:
        stealFadeTime = arguments->getInt(0);
        break;
    case IS_FOR_PLUGIN_DEVICE:
        isForPluginDevice = arguments->getBool(0);
        break;
    case ALLOW_OVERLAPPING_NOTES:
        allowOverlappingNotes = arguments->getBool(0);
        break;
    default:
        break;
    }
}

void PolyphonicNoteVoiceProcessor::wakeWhenSingleVoice()
{
    // Holds for one desired voice without alternation. The node is null during construction, so
    // attach repeats this check for settings taken from the atom.
    if (node != nullptr && desiredVoices == 1 && !alternatingMono) {
        node->forwardToParent();
    }
}

void PolyphonicNoteVoiceProcessor::attach(PolyphonicNoteVoiceNode* owner)
{
    node = owner;
    wakeWhenSingleVoice();
}

void PolyphonicNoteVoiceProcessor::voiceStarted(engine::time_fx1616 time, engine::uint voice, int32_t noteId,
                                                int32_t channel, int32_t key)
{
    core::VoiceStates* states = node != nullptr ? node->voiceStates : nullptr;
    // Without a node, a table or a row for this voice, the start isn't recorded.
    if (states == nullptr || voice >= states->voiceCount()) {
        return;
    }
    // The request is overwritten together with the current state. Otherwise a FREE left by
    // voiceEnded in the same block could outlast the restart and end the new note.
    states->requested[voice] = core::VoiceStates::HELD;
    states->owner->setVoiceState(voice, core::VoiceStates::HELD);
    states->releaseOffsets[voice] = 0;
    // Times count 256 steps per frame, so the shift gives the frame within the block: 25600
    // becomes frame 100. The audio combiners use it to leave out what the voice's processors made
    // before the note began.
    states->startOffsets[voice] = time >> 8;
    states->channels[voice] = uint8_t(channel);
    states->keys[voice] = uint8_t(key);
    states->noteIds[voice] = noteId;
}

void PolyphonicNoteVoiceProcessor::voiceReleased(engine::time_fx1616 time, engine::uint voice)
{
    core::VoiceStates* states = node != nullptr ? node->voiceStates : nullptr;
    // A second release is ignored, since it would move the release point and disturb a fade
    // already under way.
    if (states == nullptr || voice >= states->voiceCount() || states->current[voice] == core::VoiceStates::RELEASED) {
        return;
    }
    states->requested[voice] = core::VoiceStates::RELEASED;
    states->owner->setVoiceState(voice, core::VoiceStates::RELEASED);
    // Stored as a negative count of frames still to go: a release at frame 100 gives -100. The
    // audio combiner adds the block length after each block it fades, so the value later tells how
    // long ago the release was.
    states->releaseOffsets[voice] = -(time >> 8);
}

void PolyphonicNoteVoiceProcessor::voiceEnded(engine::time_fx1616, engine::uint voice, bool)
{
    core::VoiceStates* states = node != nullptr ? node->voiceStates : nullptr;
    if (states == nullptr || voice >= states->voiceCount() || states->current[voice] == core::VoiceStates::FREE) {
        return;
    }
    // The root frees the voice at the end of the block.
    states->requested[voice] = core::VoiceStates::FREE;
    states->releaseOffsets[voice] = 0;
}

bool PolyphonicNoteVoiceProcessor::isVoiceReleased(engine::uint voice)
{
    core::VoiceStates* states = node != nullptr ? node->voiceStates : nullptr;
    return states != nullptr && voice < states->voiceCount() && states->released.test(voice);
}

bool PolyphonicNoteVoiceProcessor::isVoiceInUse(engine::uint voice)
{
    if (node == nullptr) {
        return false;
    }
    core::VoiceStates* states = node->voiceStates;
    // With a node but no table there is nothing to tell the voices apart, so each counts as in
    // use. Without a node none does.
    if (states == nullptr) {
        return true;
    }
    return voice < states->voiceCount() && states->current[voice] != core::VoiceStates::FREE;
}

bool PolyphonicNoteVoiceProcessor::isVoiceHeld(engine::uint voice)
{
    core::VoiceStates* states = node != nullptr ? node->voiceStates : nullptr;
    return states != nullptr && voice < states->voiceCount() && states->current[voice] == core::VoiceStates::HELD;
}

// ---- node ----

PolyphonicNoteVoiceNode::PolyphonicNoteVoiceNode(core::EngineObject* object) : AbstractAtomNode(object)
{
    auto* atom = dynamic_cast<PolyphonicNoteVoiceAtom*>(object);
    if (atom == nullptr) {
        return;
    }
    glideTimeNode = adoptNodeOf<core::DecimalValueAtomNode>(atom->getGlideTime());
    sharedMemoryNode = adoptNodeOf<core::EngineSharedMemoryHelperNode>(atom->getEngineSharedMemoryHelper());
    voiceStackSpreadNode = adoptNodeOf<core::ComponentNode>(atom->getVoiceStackSpread());
    if (voiceStackSpreadNode != nullptr) {
        voiceStackSpreadNode->updateProcessFunc();
    }
}

PolyphonicNoteVoiceNode::~PolyphonicNoteVoiceNode()
{
    core::destroyHeldPart(voiceStackSpreadNode);
    core::destroyHeldPart(glideTimeNode);
    core::destroyHeldPart(sharedMemoryNode);
}

PolyphonicNoteVoiceProcessor* PolyphonicNoteVoiceNode::getProcessor() const noexcept
{
    // The cast is unchecked and relies on getProcessorCreator, which names this one processor
    // class.
    return processors.empty() ? nullptr : static_cast<PolyphonicNoteVoiceProcessor*>(processors.front());
}

void PolyphonicNoteVoiceNode::prepareVoiceProcessor(engine::Processor* processor)
{
    static_cast<PolyphonicNoteVoiceProcessor*>(processor)->attach(this);
}

engine::Outport* PolyphonicNoteVoiceNode::getVoiceOutport(uint32_t port, uint32_t voice)
{
    PolyphonicNoteVoiceProcessor* processor = getProcessor();
    if (processor == nullptr || port >= processor->portKindCount) {
        return nullptr;
    }
    // A voice past the end gets the last voice's port: with 8 voices, voice 12 is given voice 7.
    // The count is at least 1 through the clamp in the constructor, so the subtraction doesn't
    // wrap.
    return processor->getVoiceOutport(port, std::min<uint32_t>(voice, processor->voiceCount - 1u));
}

void PolyphonicNoteVoiceNode::connectInport(engine::uint port, const engine::Outport* outport)
{
    AbstractAtomNode::connectInport(port, outport);
    connectStackSpread();
}

void PolyphonicNoteVoiceNode::connectVoiceInport(uint32_t port, uint32_t voice, const engine::Outport* outport)
{
    AbstractAtomNode::connectVoiceInport(port, voice, outport);
    connectStackSpread();
}

void PolyphonicNoteVoiceNode::connectStackSpread()
{
    PolyphonicNoteVoiceProcessor* processor = getProcessor();
    if (voiceStackSpreadNode == nullptr || processor == nullptr) {
        return;
    }
    // Voice v of the spread node listens to the STACK_SPREAD output of voice v. Both connect
    // methods call this again, so the wiring follows a channel count that has changed by then.
    for (uint32_t v = 0; v < channelCount && v < processor->voiceCount; ++v) {
        voiceStackSpreadNode->connectVoiceInport(0, v,
                                                 processor->getVoiceOutport(PolyphonicNoteVoiceProcessor::STACK_SPREAD, v));
    }
}

void PolyphonicNoteVoiceNode::activate()
{
    AbstractAtomNode::activate();
    if (glideTimeNode != nullptr) {
        // The process method runs this node itself and skips it while its processFunc is empty, so
        // the function is chosen anew before the node goes active.
        glideTimeNode->updateProcessFunc();
        glideTimeNode->activate();
    }
    if (sharedMemoryNode != nullptr) {
        sharedMemoryNode->activate();
    }
}

void PolyphonicNoteVoiceNode::deactivate()
{
    // The parts stop before the base does, the reverse of the order in activate.
    if (glideTimeNode != nullptr) {
        glideTimeNode->deactivate();
    }
    if (sharedMemoryNode != nullptr) {
        sharedMemoryNode->deactivate();
    }
    AbstractAtomNode::deactivate();
}

void PolyphonicNoteVoiceNode::refreshSettingsNode()
{
    AbstractAtomNode::refreshSettingsNode();
    if (glideTimeNode != nullptr) {
        glideTimeNode->refreshSettingsNode();
    }
    if (voiceStackSpreadNode != nullptr) {
        voiceStackSpreadNode->refreshSettingsNode();
    }
}

engine::ProcessableAndProcessFunc PolyphonicNoteVoiceNode::chooseProcessFunc(engine::ProcessableOptions*)
{
    // The process method uses the processor without a null check, so it must not be handed out
    // while there is none.
    if (processors.empty()) {
        return {};
    }
    return engine::ProcessableAndProcessFunc::of(this, &PolyphonicNoteVoiceNode::process);
}

void PolyphonicNoteVoiceNode::process(const engine::Context* context)
{
    PolyphonicNoteVoiceProcessor* processor = getProcessor();
    float glide = 0.0f;
    if (glideTimeNode != nullptr) {
        // Runs ahead of the processor so that the rate comes from this block's glide time. The
        // first sample stands for the whole block.
        if (!glideTimeNode->processFunc.isEmpty()) {
            glideTimeNode->processFunc.call(context);
        }
        glide = glideTimeNode->getOutputBuffer().samples()[0];
    }
    // A NaN glide time counts as none.
    const float seconds = glide > SHORTEST_GLIDE ? glide : SHORTEST_GLIDE;
    // Shorter times were raised to exactly this constant, so comparing for equality finds them,
    // and the division below sees at least 0.001 seconds.
    processor->glideOff = seconds == SHORTEST_GLIDE;
    // The share of a whole glide covered by one frame: 0.1 seconds at 48000 frames per second
    // gives 1/4800, about 0.00021.
    const auto glideRate = float(1.0 / (double(seconds) * context->sampleRate));
    const int32_t sounding = processor->process(context, glideRate);
    // A record too small for the count is left untouched. reportedVoices changes together with the
    // record, so it follows what was written there and not each result.
    if (sharedMemoryNode != nullptr && sharedMemoryNode->record && sharedMemoryNode->record.size >= sizeof sounding) {
        std::memcpy(sharedMemoryNode->record.data, &sounding, sizeof sounding);
        reportedVoices = sounding;
    }
}

} // namespace tmo::common_atoms
