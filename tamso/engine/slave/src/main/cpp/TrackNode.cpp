/*
 * Keeps the first document node it is given; later calls change nothing.
 */
#include "tmo/core/TrackNode.h"

namespace tmo::core {

void TrackNode::setDocumentNode(TamsoDocumentNode* node)
{
    if (documentNode == nullptr) {
        documentNode = node;
    }
}

} // namespace tmo::core
