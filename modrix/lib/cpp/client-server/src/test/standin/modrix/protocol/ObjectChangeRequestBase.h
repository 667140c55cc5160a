/*
 * Adds the numeric id of an object to Request, zero by default; the object is named by number, not
 * by pointer.
 */
#pragma once

#include <cstdint>
#include <vector>

#include "base/core/SmartPtr.h"
#include "base/core/String.h"
#include "base/core/UUID.h"
#include "modrix/protocol/Request.h"
#include "modrix/protocol/StandInSupport.h"

namespace modrix::protocol {

// Stand-in of a generated base.
class ObjectChangeRequestBase : public Request {
    MODRIX_PROTOCOL_STANDIN_CLASS()
    int32_t objectId = 0;
};

} // namespace modrix::protocol
