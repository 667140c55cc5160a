#pragma once

// PreviewTransport: plays a file preview on a transport of its own. Once it
// has been read it marks that transport as a preview's, so the transport
// passes play and stop from the user interface on to its node.

#include "tmo/core/PreviewTransportBase.h"

namespace tmo::core {

class PreviewTransport : public PreviewTransportBase {
public:
    PreviewTransport() { setClassTraits(0); }

    void afterRead(const modrix::core::ReadOptions& options) override;
};

} // namespace tmo::core
