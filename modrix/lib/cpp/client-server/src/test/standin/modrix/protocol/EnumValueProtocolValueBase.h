/*
 * Carries an enum value as two plain fields, the enum's name and the value's numeric id, which
 * StandInProtocolModule.cpp exposes as members 19 and 20.
 */
#pragma once

#include <cstdint>
#include <vector>

#include "base/core/SmartPtr.h"
#include "base/core/String.h"
#include "base/core/UUID.h"
#include "modrix/core/Relationship.h"
#include "modrix/protocol/ProtocolValue.h"

namespace modrix::protocol {

// Stand-in of a generated base.
class EnumValueProtocolValueBase : public ProtocolValue {
    MODRIX_PROTOCOL_STANDIN_CLASS()
    base::core::String getEnumName() const { return enumName; }
    int32_t getEnumValueId() const { return enumValueId; }

    base::core::String enumName;
    int32_t enumValueId = 0;
};

} // namespace modrix::protocol
