#pragma once

#include "base/core/SmartPtr.h"
#include "modrix/protocol/Int16ProtocolValueBase.h"

namespace modrix::protocol {

// A signed 16-bit number (an int32 attribute of range -32768 to 32767).
class Int16ProtocolValue : public Int16ProtocolValueBase {
public:
    // Resolving thread. A new Int16.
    base::core::SmartPtr<base::core::Object> getValueAsObject(ClientOrServer* context) override;

private:
    // Built by the conversion of a boxed number.
    friend class ProtocolValue;
};

} // namespace modrix::protocol
