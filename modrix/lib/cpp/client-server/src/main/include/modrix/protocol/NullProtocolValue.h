#pragma once

#include "base/core/SmartPtr.h"
#include "modrix/protocol/NullProtocolValueBase.h"

namespace modrix::protocol {

// A null reference.
class NullProtocolValue : public NullProtocolValueBase {
public:
    // Resolving thread. Always null.
    base::core::SmartPtr<base::core::Object> getValueAsObject(ClientOrServer* context) override;
};

} // namespace modrix::protocol
