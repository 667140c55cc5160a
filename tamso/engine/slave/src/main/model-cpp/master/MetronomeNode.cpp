/*
 * Wraps a click generator as a component node and feeds its sound to an output source. The node
 * owns both parts and passes messages, activation and the choice of process function on to them.
 * The generator only raises a flag when its queue overflows; reportOverrun later turns that flag
 * into a message to the engine object.
 */
#include "tmo/master/MetronomeNode.h"

#include "engine/core/Arguments.h"
#include "engine/core/Engine.h"
#include "tmo/engine/EngineObject.h"
#include "tmo/engine/HeldParts.h"
#include "tmo/master/MetronomeProcessor.h"
#include "tmo/engine/NodeManager.h"
#include "tmo/routing/SendAudioSourceNode.h"
#include "tmo/engine/TamsoEngine.h"

namespace tmo::core {

MetronomeNode::MetronomeNode(EngineObject* metronome, MetronomeProcessor* processor)
    : ComponentNode(metronome), processor(processor)
{
    if (processor != nullptr) {
        processor->setParent(this);
    }
}

// The source goes first, because it was given a pointer to the processor's outport.
MetronomeNode::~MetronomeNode()
{
    deleteHeldPart(outputSource);
    delete processor;
}

// Takes ownership of the source and deletes a different one held before. The source pulls from the
// processor's outport 0, or from nothing without a processor, and its process function is chosen
// after that outport is set.
void MetronomeNode::setOutputSource(SendAudioSourceNode* source)
{
    if (outputSource != nullptr && outputSource != source) {
        outputSource->partHolder = nullptr;
        delete outputSource;
    }
    outputSource = source;
    if (source == nullptr) {
        return;
    }
    source->partHolder = this;
    source->setPulledOutport(processor != nullptr ? static_cast<engine::AudioOutport*>(processor->getOutport(0)) : nullptr);
    source->updateProcessFunc();
}

void MetronomeNode::forgetPart(EngineObjectNode* part)
{
    if (part == outputSource) {
        outputSource = nullptr;
    }
}

engine::Outport* MetronomeNode::getOutport(engine::uint port)
{
    return processor != nullptr ? processor->getOutport(port) : nullptr;
}

void MetronomeNode::processMessage(engine::uint messageId, const engine::Arguments* arguments)
{
    if (processor != nullptr) {
        processor->applyMessage(messageId, arguments);
    }
}

void MetronomeNode::activate()
{
    ComponentNode::activate();
    if (processor != nullptr) {
        processor->activate();
    }
    if (outputSource != nullptr) {
        outputSource->activate();
    }
}

void MetronomeNode::deactivate()
{
    ComponentNode::deactivate();
    if (processor != nullptr) {
        processor->deactivate();
    }
    if (outputSource != nullptr) {
        outputSource->deactivate();
    }
}

// Hands out the processor's own function, so calls go straight to it without passing through this
// node. It is refreshed first, as the returned copy would otherwise carry an outdated choice.
engine::ProcessableAndProcessFunc MetronomeNode::chooseProcessFunc(engine::ProcessableOptions*)
{
    if (processor == nullptr) {
        return {};
    }
    processor->updateProcessFunc();
    return processor->processFunc;
}

void MetronomeNode::skipChunk() noexcept
{
    if (processor != nullptr) {
        processor->writeSilence();
    }
}

// The exchange reads and clears the flag in one step, so a raised flag is reported once even if
// two callers meet here. The manager already applying on this thread is preferred to the engine's
// general one.
void MetronomeNode::reportOverrun()
{
    if (processor == nullptr || !processor->overrunPending.exchange(false, std::memory_order_acq_rel)) {
        return;
    }
    NodeManager* manager = NodeManager::applyingOnThisThread();
    if (manager == nullptr) {
        auto* engine = dynamic_cast<TamsoEngine*>(engine::Engine::instance);
        manager = engine != nullptr ? engine->getNodeManager() : nullptr;
    }
    if (manager != nullptr && getEngineObject() != nullptr) {
        manager->sendMessageToComponent(getEngineObject(), QUEUE_FULL_REPORT, nullptr);
    }
}

} // namespace tmo::core
