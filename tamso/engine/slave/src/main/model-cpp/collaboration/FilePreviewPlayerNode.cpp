/*
 * Runs a preview transport and a preview track group as one unit. The transport is processed
 * first, because the group may run on the context it provides. A block is done either directly
 * through process or as tasks gathered by collectTasks. Either part may be missing, so the methods
 * check for null before using one.
 */
#include "tmo/collaboration/FilePreviewPlayerNode.h"

#include "engine/core/Arguments.h"
#include "tmo/engine/HeldParts.h"
#include "tmo/master/PreviewTransportNode.h"
#include "tmo/track/PreviewTrackGroupNode.h"

namespace tmo::core {

FilePreviewPlayerNode::FilePreviewPlayerNode(EngineObject* player) : ComponentNodeWithChildren(player) {}

FilePreviewPlayerNode::~FilePreviewPlayerNode()
{
    deleteHeldPart(transportNode);
    deleteHeldPart(trackGroupNode);
}

void FilePreviewPlayerNode::holdPartsOf(EngineObject* trackGroup, EngineObject* transport)
{
    holdNodeOf(this, trackGroupNode, trackGroup);
    if (trackGroupNode != nullptr) {
        trackGroupNode->updateProcessFunc();
    }
    holdNodeOf(this, transportNode, transport);
    if (transportNode != nullptr) {
        transportNode->updateProcessFunc();
    }
}

// A shown message without arguments leaves the flag as it was; the base class gets the message in
// every case.
void FilePreviewPlayerNode::processMessage(engine::uint messageId, const engine::Arguments* arguments)
{
    if (messageId == IS_SHOWN_MESSAGE && arguments != nullptr && arguments->count > 0) {
        isShown = arguments->getBool(0);
    }
    ComponentNodeWithChildren::processMessage(messageId, arguments);
}

// The group's own activation walks the tracks it has: a preview group
// without a master track is activated without one.
void FilePreviewPlayerNode::activate()
{
    active = true;
    if (trackGroupNode != nullptr) {
        trackGroupNode->activate();
    }
    if (transportNode != nullptr) {
        transportNode->activate();
    }
}

void FilePreviewPlayerNode::deactivate()
{
    active = false;
    if (trackGroupNode != nullptr) {
        trackGroupNode->deactivate();
    }
    if (transportNode != nullptr) {
        transportNode->deactivate();
    }
}

// Clears the matching pointer so that later calls skip the part; a node that is neither part is
// ignored.
void FilePreviewPlayerNode::forgetPart(EngineObjectNode* part)
{
    if (part == trackGroupNode) {
        trackGroupNode = nullptr;
    } else if (part == transportNode) {
        transportNode = nullptr;
    }
}

engine::ProcessableAndProcessFunc FilePreviewPlayerNode::chooseProcessFunc(engine::ProcessableOptions*)
{
    return engine::ProcessableAndProcessFunc::of(this, &FilePreviewPlayerNode::process);
}

void FilePreviewPlayerNode::refreshSettingsNode()
{
    ComponentNode::refreshSettingsNode();
    if (trackGroupNode != nullptr) {
        trackGroupNode->createChildNodes(true);
        // The group gets the document node after its children are made, if one is known by now;
        // otherwise setDocumentNode delivers it later.
        if (documentNode != nullptr) {
            trackGroupNode->setDocumentNode(documentNode);
        }
    }
}

void FilePreviewPlayerNode::setDocumentNode(TamsoDocumentNode* node)
{
    documentNode = node;
    // A null node is remembered but not passed on, so the group keeps the one it had.
    if (trackGroupNode != nullptr && node != nullptr) {
        trackGroupNode->setDocumentNode(node);
    }
}

const engine::Context* FilePreviewPlayerNode::groupContext(const engine::Context* incoming) const noexcept
{
    // The group runs on the transport's own context only if there is a transport and it does not
    // use the document's.
    return transportNode == nullptr || transportNode->useDocumentTransport ? incoming : &transportNode->getContext();
}

void FilePreviewPlayerNode::collectTasks(const engine::Context* argument, std::vector<ComponentTask>& list)
{
    // With nothing to show or no main tracks, the transport is not advanced by this call either.
    if (!isShown || trackGroupNode == nullptr || trackGroupNode->getMainTracks().empty()) {
        return;
    }
    // Called at once rather than added as a task, since the group's tasks are collected with its
    // context.
    if (transportNode != nullptr) {
        transportNode->processFunc.call(argument);
    }
    trackGroupNode->collectTasks(groupContext(argument), list);
}

void FilePreviewPlayerNode::process(const engine::Context* context)
{
    if (transportNode != nullptr) {
        transportNode->processFunc.call(context);
    }
    if (trackGroupNode != nullptr) {
        trackGroupNode->processFunc.call(groupContext(context));
    }
}

} // namespace tmo::core
