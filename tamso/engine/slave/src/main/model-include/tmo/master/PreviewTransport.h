#pragma once

// PreviewTransport: the clock of a file preview, a transport of its own or
// the document's ("use_document_transport"). Once it has been read it marks
// its transport as a preview's, so the transport passes play and stop from
// the user interface on to its node. Its node is a PreviewTransportNode.

#include "tmo/core/PreviewTransportBase.h"

namespace tmo::core {

class PreviewTransport : public PreviewTransportBase {
public:
    PreviewTransport() { setClassTraits(0); }

    void afterRead(const modrix::core::ReadOptions& options) override;
    EngineObjectNode* instantiateNode() override;
};

} // namespace tmo::core
