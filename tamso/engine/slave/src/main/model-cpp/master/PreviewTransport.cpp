/*
 * Marks its transport as a preview once reading is done, and builds a node that holds that
 * transport's node and starts with the current useDocumentTransport setting.
 */
#include "tmo/master/PreviewTransport.h"

#include "tmo/master/PreviewTransportNode.h"
#include "tmo/master/Transport.h"

namespace tmo::core {

void PreviewTransport::afterRead(const modrix::core::ReadOptions& options)
{
    PreviewTransportBase::afterRead(options);
    if (Transport* transport = getTransport()) {
        transport->setPreviewFlag();
    }
}

EngineObjectNode* PreviewTransport::instantiateNode()
{
    auto* node = new PreviewTransportNode(this);
    node->holdTransportOf(getTransport());
    node->useDocumentTransport = getUseDocumentTransport();
    return node;
}

} // namespace tmo::core
