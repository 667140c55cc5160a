#pragma once

#include "base/core/SmartPtr.h"
#include "modrix/protocol/ByteProtocolValueBase.h"

namespace modrix::protocol {

// A signed 8-bit number (an int32 attribute of range -128 to 127).
class ByteProtocolValue : public ByteProtocolValueBase {
public:
    // Resolving thread. A new Int8.
    base::core::SmartPtr<base::core::Object> getValueAsObject(ClientOrServer* context) override;

private:
    // Built by the conversion of a boxed number.
    friend class ProtocolValue;
};

} // namespace modrix::protocol
