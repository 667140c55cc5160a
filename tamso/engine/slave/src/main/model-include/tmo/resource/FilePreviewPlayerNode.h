#pragma once

// FilePreviewPlayerNode: plays a user's file previews (a child of that user's
// settings node). Its preview track group and transport are the player's own
// and not built yet; activation is the node's own flag. Built on the "Object
// Manager" thread; run on the audio thread.

#include "tmo/component/ComponentNode.h"

namespace tmo::core {

class TamsoDocumentNode;

class FilePreviewPlayerNode : public ComponentNode {
public:
    using ComponentNode::ComponentNode;

    // The document node, for the preview track group.
    void setDocumentNode(TamsoDocumentNode* node) { documentNode = node; }
    TamsoDocumentNode* getDocumentNode() const noexcept { return documentNode; }

private:
    TamsoDocumentNode* documentNode = nullptr;
};

} // namespace tmo::core
