#pragma once

#include "base/core/SmartPtr.h"
#include "modrix/protocol/FloatProtocolValueBase.h"

namespace modrix::protocol {

// A 32-bit floating-point number.
class FloatProtocolValue : public FloatProtocolValueBase {
public:
    // Resolving thread. A new Float.
    base::core::SmartPtr<base::core::Object> getValueAsObject(ClientOrServer* context) override;

private:
    // Built by the conversion of a boxed number.
    friend class ProtocolValue;
};

} // namespace modrix::protocol
