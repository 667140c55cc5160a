/*
 * Runs a held transport for previews and drives that transport's children with a context of its
 * own. holdTransportOf() obtains the transport's node, and activation and deactivation are passed
 * on to it. process() does nothing while the document transport is to be used or no transport is
 * held.
 */
#include "tmo/master/PreviewTransportNode.h"

#include "engine/core/Arguments.h"
#include "engine/core/Engine.h"
#include "engine/core/Oversampling.h"
#include "tmo/engine/HeldParts.h"
#include "tmo/master/TransportNode.h"

namespace tmo::core {

PreviewTransportNode::PreviewTransportNode(EngineObject* previewTransport) : ComponentNode(previewTransport) {}

PreviewTransportNode::~PreviewTransportNode()
{
    deleteHeldPart(transportNode);
}

void PreviewTransportNode::holdTransportOf(EngineObject* transport)
{
    holdNodeOf(this, transportNode, transport);
    if (transportNode != nullptr) {
        // Set before the process function is updated, so that the update already sees a preview
        // transport.
        transportNode->isPreview = true;
        transportNode->updateProcessFunc();
    }
}

void PreviewTransportNode::processMessage(engine::uint messageId, const engine::Arguments* arguments)
{
    if (messageId == USE_DOCUMENT_TRANSPORT_MESSAGE && arguments != nullptr && arguments->count > 0) {
        useDocumentTransport = arguments->getBool(0);
    }
}

void PreviewTransportNode::activate()
{
    active = true;
    if (transportNode != nullptr) {
        transportNode->activate();
    }
}

void PreviewTransportNode::deactivate()
{
    active = false;
    if (transportNode != nullptr) {
        transportNode->deactivate();
    }
}

void PreviewTransportNode::forgetPart(EngineObjectNode* part)
{
    // Without this the destructor would still hand the forgotten node to deleteHeldPart().
    if (part == transportNode) {
        transportNode = nullptr;
    }
}

engine::ProcessableAndProcessFunc PreviewTransportNode::chooseProcessFunc(engine::ProcessableOptions*)
{
    return engine::ProcessableAndProcessFunc::of(this, &PreviewTransportNode::process);
}

void PreviewTransportNode::process(const engine::Context* incoming)
{
    if (useDocumentTransport || transportNode == nullptr || incoming == nullptr) {
        return;
    }
    // The order matters: the transport is processed first, resetPlayState() then works on this
    // node's context, the oversampled contexts are made from that context, and the children run
    // last.
    transportNode->processTransport(incoming, 0);
    transportNode->resetPlayState(incoming, &context, 0);
    if (context.oversampling != nullptr && context.sampleRate > 0 &&
        engine::core::isSupportedSamplerate(context.sampleRate)) {
        // Types count from 1 while the array counts from 0, so type 8 is stored at index 7.
        for (uint32_t type = 1; type <= 8; ++type) {
            context.createOversampledContext(oversampledContexts[type - 1], engine::getOversampling(type));
        }
    }
    transportNode->processChildren(&context);
}

} // namespace tmo::core
