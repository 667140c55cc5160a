#pragma once

#include "base/core/UUID.h"
#include "base/core/SmartPtr.h"
#include "modrix/protocol/UUIDProtocolValueBase.h"

namespace modrix::protocol {

// A 16-byte UUID, copied.
class UUIDProtocolValue : public UUIDProtocolValueBase {
public:
    // Any thread. A new value holding one reference.
    static base::core::SmartPtr<UUIDProtocolValue> create(const base::core::UUID& value);

    // Resolving thread. A new Value<UUID>.
    base::core::SmartPtr<base::core::Object> getValueAsObject(ClientOrServer* context) override;
};

} // namespace modrix::protocol
