/*
 * Gives string values a base with one public string field, whose getter returns a copy, and a
 * class object reached through a static pointer.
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
class StringProtocolValueBase : public ProtocolValue {
    MODRIX_PROTOCOL_STANDIN_CLASS()
    base::core::String getValue() const { return value; }

    base::core::String value;
};

} // namespace modrix::protocol
