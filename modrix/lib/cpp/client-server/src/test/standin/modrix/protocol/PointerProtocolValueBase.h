/*
 * Carries a pointer as a 32-bit id, zero by default, which StandInProtocolModule.cpp exposes as
 * member 70, "pointer_id".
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
class PointerProtocolValueBase : public ProtocolValue {
    MODRIX_PROTOCOL_STANDIN_CLASS()
    int32_t getPointerId() const { return pointerId; }

    int32_t pointerId = 0;
};

} // namespace modrix::protocol
