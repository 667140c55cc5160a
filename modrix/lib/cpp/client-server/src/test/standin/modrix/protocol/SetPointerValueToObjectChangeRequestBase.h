/*
 * Extends SetPointerValueChangeRequest with the id of the object to point to, zero by default; it
 * holds a number, not a reference.
 */
#pragma once

#include <cstdint>
#include <vector>

#include "base/core/SmartPtr.h"
#include "base/core/String.h"
#include "base/core/UUID.h"
#include "modrix/protocol/SetPointerValueChangeRequest.h"
#include "modrix/protocol/StandInSupport.h"

namespace modrix::protocol {

// Stand-in of a generated base.
class SetPointerValueToObjectChangeRequestBase : public SetPointerValueChangeRequest {
    MODRIX_PROTOCOL_STANDIN_CLASS()
    int32_t toObjectId = 0;
};

} // namespace modrix::protocol
