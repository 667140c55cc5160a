/*
 * Runs an atom's processors, either a single one or one per voice. A layout and its processors are
 * installed by build or by a port configuration message, connectVoiceInport wires them, and
 * chooseProcessFunc decides how a block is run from readiness, channel count, oversampling and
 * voice mask. Changes of processors, wiring or channel count end in updateProcessFunc, so that
 * this choice is renewed. Replaced layouts and processors that arrive in a batch are handed back
 * to the engine object rather than freed in place.
 */
#include "tmo/component/AtomNode.h"

#include <utility>

#include "engine/core/Arguments.h"
#include "engine/core/Context.h"
#include "engine/core/Oversampling.h"
#include "engine/core/PortLayout.h"
#include "engine/port/Inport.h"
#include "tmo/component/Atom.h"
#include "tmo/engine/EngineObject.h"
#include "tmo/engine/NodeManager.h"
#include "tmo/component/ComponentRoot.h"
#include "tmo/component/VoiceStates.h"

namespace tmo::core {

namespace {

void deleteProcessorList(std::vector<engine::Processor*>* list)
{
    for (engine::Processor* processor : *list) {
        delete processor;
    }
    delete list;
}

} // namespace

AbstractAtomNode::AbstractAtomNode(EngineObject* atom) : ComponentNode(atom) {}

// The processors were created from the layout, so they are deleted before it.
AbstractAtomNode::~AbstractAtomNode()
{
    for (engine::Processor* processor : processors) {
        delete processor;
    }
    delete layout;
}

Atom* AbstractAtomNode::getAtom() const
{
    return dynamic_cast<Atom*>(getEngineObject());
}

engine::Outport* AbstractAtomNode::getOutport(engine::uint port)
{
    // Asks the first processor, which stands for the atom when no voice is given; null while there
    // are none.
    return processors.empty() ? nullptr : processors.front()->getOutport(port);
}

// Wires the same outport to each voice; a null outport disconnects them all.
void AbstractAtomNode::connectInport(engine::uint port, const engine::Outport* outport)
{
    for (uint32_t voice = 0; voice < processors.size(); ++voice) {
        connectVoiceInport(port, voice, outport);
    }
}

// Takes ownership of the incoming layout and deletes the current one on the spot. A caller that
// wants the old layout handed back must clear the member first, as processMessage does.
void AbstractAtomNode::replaceLayout(engine::PortLayout* incoming)
{
    delete layout;
    layout = incoming;
    oversampling = layout != nullptr && layout->oversampling != nullptr ? layout->oversampling
                                                                        : engine::getOversamplingOneX();
}

void AbstractAtomNode::build()
{
    updateChannelCount();
    Atom* atom = getAtom();
    if (atom == nullptr || !atom->usesProcessors()) {
        return;
    }
    engine::ProcessorCreatorSingletonBase* creator = atom->getProcessorCreator();
    if (creator == nullptr) {
        return;
    }
    // Installed first, because the processors are created from the member, which stays alive as
    // long as the node keeps this layout.
    replaceLayout(atom->createPortLayout(creator));
    setVoiceProcessors(atom->createVoiceProcessors(layout));
}

// Gives up ownership of the pointer: the engine object frees it in handleNodeMessage. While a
// batch is applied, the message travels through the node manager together with its arguments;
// otherwise it is handled by a direct call and the arguments are deleted here.
void AbstractAtomNode::handBack(uint32_t messageId, void* pointer)
{
    auto* arguments = new engine::ArgumentsToObject();
    arguments->addPointer(pointer);
    NodeManager* manager = NodeManager::applyingOnThisThread();
    if (manager == nullptr) {
        // Not applying a batch: this is the model thread (or a test), where it is freed.
        getEngineObject()->handleNodeMessage(messageId, arguments);
        delete arguments;
        return;
    }
    manager->sendMessageToComponent(getEngineObject(), messageId, arguments);
}

void AbstractAtomNode::processMessage(engine::uint messageId, const engine::Arguments* arguments)
{
    switch (messageId) {
    case PORT_CONFIGURATION_MESSAGE: {
        if (arguments == nullptr || arguments->count < 2) {
            return;
        }
        if (layout != nullptr) {
            // With the member cleared, replaceLayout below finds nothing to delete and the old
            // layout is left to the engine object.
            engine::PortLayout* old = layout;
            layout = nullptr;
            handBack(FREE_LAYOUT_MESSAGE, old);
        }
        // Both pointers belong to this node from here on; a message with fewer than two arguments
        // was dropped above.
        replaceLayout(static_cast<engine::PortLayout*>(arguments->getPointer(0)));
        setVoiceProcessors(static_cast<std::vector<engine::Processor*>*>(arguments->getPointer(1)));
        break;
    }
    case CHANNEL_COUNT_MESSAGE:
        if (arguments != nullptr && arguments->count > 0) {
            setChannelCount(uint32_t(arguments->getInt(0)));
        }
        break;
    case SETTINGS_NODE_MESSAGE:
        // The settings (inport connections, polyphony) are the node's, not
        // its processors'.
        ComponentNode::processMessage(messageId, arguments);
        break;
    default:
        // An id the node does not handle itself goes to each of its processors.
        forwardMessageToProcessors(messageId, arguments);
        break;
    }
}

// Takes over the list and its processors. The new ones are prepared and activated to match the
// node before the old ones are disposed of.
void AbstractAtomNode::setVoiceProcessors(std::vector<engine::Processor*>* incoming)
{
    // After the swap, incoming holds the old processors and is what gets freed or handed back
    // below.
    processors.swap(*incoming);
    for (engine::Processor* processor : processors) {
        prepareVoiceProcessor(processor);
        processor->updateProcessFunc();
        processor->setParent(this);
    }
    // New processors have no connections yet, so the node is ready at once only if the first has
    // no inports. Otherwise connectVoiceInport sets the flag as the wiring completes.
    const bool firstHasNoInports = !processors.empty() && processors.front()->getNumInports() == 0;
    flags = uint8_t(firstHasNoInports ? (flags | ready) : (flags & ~ready));
    updateProcessFunc();
    updateProcessorActivation();
    // Whatever was wired to the old processors' ports is rewired by the
    // module before its next block.
    if (auto* root = dynamic_cast<ComponentRootNode*>(parent)) {
        root->voiceLayoutChanged();
    }
    // The old processors may still be named by the model thread's records; they
    // are freed there, unless this already is the model thread.
    if (isOnObjectManagerThread() || NodeManager::applyingOnThisThread() == nullptr) {
        deleteProcessorList(incoming);
    } else {
        handBack(DELETE_PROCESSORS_MESSAGE, incoming);
    }
}

// Brings the processors to the wanted state and calls them only where that state differs, so
// repeated calls do no harm.
void AbstractAtomNode::updateProcessorActivation()
{
    const std::vector<uint8_t>* mask = getVoiceMask();
    // Without a mask, with fewer than two channels or when all voices run, the processors follow
    // the node's own active flag.
    if (allVoices || mask == nullptr || channelCount < 2) {
        for (engine::Processor* processor : processors) {
            if (active && !processor->active) {
                processor->activate();
            } else if (!active && processor->active) {
                processor->deactivate();
            }
        }
        return;
    }
    for (std::size_t voice = 0; voice < processors.size(); ++voice) {
        // A voice beyond the end of the mask counts as silent: with the mask {1, 0} and three
        // processors, only the first stays active.
        const bool sounding = voice < mask->size() && (*mask)[voice] != 0;
        engine::Processor* processor = processors[voice];
        if (sounding && !processor->active) {
            processor->activate();
        } else if (!sounding && processor->active) {
            processor->deactivate();
        }
    }
}

void AbstractAtomNode::activate()
{
    active = true;
    updateProcessorActivation();
}

void AbstractAtomNode::deactivate()
{
    active = false;
    updateProcessorActivation();
}

void AbstractAtomNode::activateVoice(engine::uint voice)
{
    // When all voices run together or there is a single channel, activation follows the node, so a
    // call for one voice is ignored. So is a voice without a processor.
    if (!allVoices && voice < processors.size() && channelCount > 1 && !processors[voice]->active) {
        processors[voice]->activate();
    }
}

void AbstractAtomNode::deactivateVoice(engine::uint voice)
{
    if (!allVoices && voice < processors.size() && channelCount > 1 && processors[voice]->active) {
        processors[voice]->deactivate();
    }
}

engine::ProcessableAndProcessFunc AbstractAtomNode::chooseProcessFunc(engine::ProcessableOptions*)
{
    // An empty function means there is nothing to run, either because a needed inport is
    // unconnected or because there are no processors.
    if ((flags & ready) == 0 || processors.empty()) {
        return {};
    }
    const bool oneX = oversampling == nullptr || oversampling->type == 0;
    // A lone processor at normal rate can be called directly, which saves the detour through this
    // node's loop. The function is copied, so the processor has to update its own before the node
    // does.
    if (channelCount <= 1 && !hasMultipleChannels() && !hasPerVoiceProcessors() && (flags & noDelegation) == 0 &&
        oneX) {
        return processors.front()->processFunc;
    }
    // Skipping voices takes multiple channels, per-voice processors and a mask; if one is missing,
    // all processors run. The result is stored before updateProcessorActivation, which reads it
    // and may have to wake or stop voices after a switch.
    allVoices = !((flags & multipleChannels) != 0 && (flags & perVoiceProcessors) != 0) || getVoiceMask() == nullptr;
    updateProcessorActivation();
    using Node = AbstractAtomNode;
    if (allVoices) {
        return engine::ProcessableAndProcessFunc::of(this, oneX ? &Node::processAllVoices
                                                                : &Node::processAllVoicesOversampled);
    }
    return engine::ProcessableAndProcessFunc::of(this, oneX ? &Node::processMaskedVoices
                                                            : &Node::processMaskedVoicesOversampled);
}

void AbstractAtomNode::processAllVoices(const engine::Context* context)
{
    for (engine::Processor* processor : processors) {
        processor->processFunc.call(context);
    }
}

void AbstractAtomNode::processAllVoicesOversampled(const engine::Context* context)
{
    // Type 0 runs without oversampling and has no entry in this table, so type 1 uses index 0 and
    // type 2 index 1. chooseProcessFunc picks this method only for types other than 0.
    const engine::Context* oversampled = context->oversampledContexts[oversampling->type - 1];
    for (engine::Processor* processor : processors) {
        processor->processFunc.call(oversampled);
    }
}

void AbstractAtomNode::processMaskedVoices(const engine::Context* context)
{
    const std::vector<uint8_t>* mask = getVoiceMask();
    // The shorter list sets the limit, so 16 mask entries with 8 processors visit 8 voices; no
    // mask means no voice is run.
    const std::size_t voices = mask != nullptr ? std::min(mask->size(), processors.size()) : 0;
    for (std::size_t voice = 0; voice < voices; ++voice) {
        if ((*mask)[voice] != 0) {
            processors[voice]->processFunc.call(context);
        }
    }
}

void AbstractAtomNode::processMaskedVoicesOversampled(const engine::Context* context)
{
    // Same shift by one as in processAllVoicesOversampled, combined with the mask test below.
    const engine::Context* oversampled = context->oversampledContexts[oversampling->type - 1];
    const std::vector<uint8_t>* mask = getVoiceMask();
    const std::size_t voices = mask != nullptr ? std::min(mask->size(), processors.size()) : 0;
    for (std::size_t voice = 0; voice < voices; ++voice) {
        if ((*mask)[voice] != 0) {
            processors[voice]->processFunc.call(oversampled);
        }
    }
}

engine::Outport* AbstractAtomNode::getVoiceOutport(uint32_t port, uint32_t voice)
{
    if (processors.empty()) {
        return nullptr;
    }
    // Without per-voice processors the voices share the first one's outport; a voice beyond the
    // list falls back to it as well.
    const bool perVoice = hasPerVoiceProcessors() && voice < processors.size();
    return processors[perVoice ? voice : 0]->getOutport(port);
}

// Connects or, for a null outport, disconnects one inport of one voice, then works out readiness
// and the process functions again. A voice without a processor is ignored.
void AbstractAtomNode::connectVoiceInport(uint32_t port, uint32_t voice, const engine::Outport* outport)
{
    if (voice >= processors.size()) {
        return;
    }
    engine::Processor* processor = processors[voice];
    // A processor with ports of its own may have fewer than the atom's
    // in-ports (peer data): there is nothing to connect.
    engine::Inport* inport = port < processor->getNumInports() ? processor->getInport(port) : nullptr;
    if (inport == nullptr) {
        return;
    }
    if (outport == nullptr) {
        inport->disconnect();
        processor->inportDisconnected(port);
    } else if (inport->connect(outport)) {
        processor->inportConnected(port);
    }
    bool isReady = true;
    for (uint32_t i = 0; i < processor->getNumInports(); ++i) {
        engine::Inport* each = processor->getInport(i);
        // An inport holds the node back only if it is not a value inport, is unconnected and is
        // not optional.
        if (!each->isValueInport() && !each->isConnected() && !processor->isInportOptional(i)) {
            isReady = false;
        }
    }
    flags = uint8_t(isReady ? (flags | ready) : (flags & ~ready));
    // The processor goes first, because chooseProcessFunc may return a copy of its function for
    // the node.
    processor->updateProcessFunc();
    updateProcessFunc();
}

// Port counts and types are read from the layout, not from the processors, so they are 0 or the
// default type until one is installed.
uint32_t AbstractAtomNode::getInputPortCount() const
{
    return layout != nullptr ? uint32_t(layout->inportTypes.size()) : 0;
}

uint32_t AbstractAtomNode::getOutputPortCount() const
{
    return layout != nullptr ? uint32_t(layout->outportTypes.size()) : 0;
}

uint32_t AbstractAtomNode::getInputPortType(uint32_t index) const
{
    // An index past the last inport gives the default type instead of reading beyond the list.
    return layout != nullptr && index < layout->inportTypes.size() ? uint32_t(layout->inportTypes[index])
                                                                   : DEFAULT_PORT_TYPE;
}

uint32_t AbstractAtomNode::getOutputPortType(uint32_t index) const
{
    return layout != nullptr && index < layout->outportTypes.size() ? uint32_t(layout->outportTypes[index])
                                                                    : DEFAULT_PORT_TYPE;
}

// Stores the count, brings the two channel flags up to date and chooses the process function
// again, since each of them affects that choice.
void AbstractAtomNode::setChannelCount(uint32_t count)
{
    channelCount = count;
    flags = uint8_t(hasMultipleChannels() ? (flags | multipleChannels) : (flags & ~multipleChannels));
    flags = uint8_t(hasPerVoiceProcessors() ? (flags | perVoiceProcessors) : (flags & ~perVoiceProcessors));
    // Going from 8 channels to 1 keeps processor 0 and drops 1 to 7. A rise creates none here: new
    // processors come with the port configuration message.
    if (count < 2 && processors.size() > 1) {
        for (std::size_t i = 1; i < processors.size(); ++i) {
            delete processors[i];
        }
        processors.resize(1);
    }
    polyphonyChanged(count > 1);
    updateProcessFunc();
}

void AbstractAtomNode::forwardMessageToProcessors(engine::uint messageId, const engine::Arguments* arguments)
{
    for (engine::Processor* processor : processors) {
        processor->processMessage(messageId, arguments);
    }
}

const std::vector<uint8_t>* AbstractAtomNode::getVoiceMask() const
{
    // Null tells chooseProcessFunc to run all voices; otherwise the pointer refers to the current
    // states themselves, not to a copy.
    return voiceStates != nullptr ? &voiceStates->current : nullptr;
}

} // namespace tmo::core
