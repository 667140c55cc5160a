#include "tmo/master/PreviewTransport.h"

#include "tmo/master/Transport.h"

namespace tmo::core {

void PreviewTransport::afterRead(const modrix::core::ReadOptions& options)
{
    PreviewTransportBase::afterRead(options);
    if (Transport* transport = getTransport()) {
        transport->setPreviewFlag();
    }
}

} // namespace tmo::core
