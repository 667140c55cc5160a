#pragma once

#include <cstdint>

#include "base/core/String.h"
#include "base/core/SmartPtr.h"
#include "modrix/protocol/EnumValueProtocolValueBase.h"

namespace modrix::protocol {

// An enum value by the qualified name of its enumeration ("enum_name") and its
// number ("enum_value_id"), resolved against the receiver's model.
class EnumValueProtocolValue : public EnumValueProtocolValueBase {
public:
    // Any thread. A new value holding one reference.
    static base::core::SmartPtr<EnumValueProtocolValue> create(const base::core::String& enumName, int32_t enumValueId);

    // Resolving thread. The shared EnumValue; null, after a failed-assertion report, when the
    // context's model has no enumeration of that name or it has no value with
    // that number.
    base::core::SmartPtr<base::core::Object> getValueAsObject(ClientOrServer* context) override;
};

} // namespace modrix::protocol
