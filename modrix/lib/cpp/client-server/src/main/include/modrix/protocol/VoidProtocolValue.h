#pragma once

#include "base/core/SmartPtr.h"
#include "modrix/protocol/VoidProtocolValueBase.h"

namespace modrix::protocol {

// The result of an operation that returns nothing.
class VoidProtocolValue : public VoidProtocolValueBase {
public:
    // Resolving thread. Always null.
    base::core::SmartPtr<base::core::Object> getValueAsObject(ClientOrServer* context) override;
};

} // namespace modrix::protocol
