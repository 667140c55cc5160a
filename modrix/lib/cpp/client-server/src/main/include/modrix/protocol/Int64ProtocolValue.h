#pragma once

#include "base/core/SmartPtr.h"
#include "modrix/protocol/Int64ProtocolValueBase.h"

namespace modrix::protocol {

// A signed 64-bit number.
class Int64ProtocolValue : public Int64ProtocolValueBase {
public:
    // Resolving thread. A new Int64.
    base::core::SmartPtr<base::core::Object> getValueAsObject(ClientOrServer* context) override;

private:
    // Built by the conversion of a boxed number.
    friend class ProtocolValue;
};

} // namespace modrix::protocol
