#pragma once

#include "base/core/SmartPtr.h"
#include "modrix/protocol/Int32ProtocolValueBase.h"

namespace modrix::protocol {

// A signed 32-bit number.
class Int32ProtocolValue : public Int32ProtocolValueBase {
public:
    // Resolving thread. A new Int32.
    base::core::SmartPtr<base::core::Object> getValueAsObject(ClientOrServer* context) override;

private:
    // Built by the conversion of a boxed number.
    friend class ProtocolValue;
};

} // namespace modrix::protocol
