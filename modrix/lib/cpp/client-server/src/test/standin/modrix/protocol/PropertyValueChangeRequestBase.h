/*
 * Extends ObjectChangeRequest with a property id, so the inherited object id and this one together
 * name a property of an object.
 */
#pragma once

#include <cstdint>
#include <vector>

#include "base/core/SmartPtr.h"
#include "base/core/String.h"
#include "base/core/UUID.h"
#include "modrix/protocol/ObjectChangeRequest.h"
#include "modrix/protocol/StandInSupport.h"

namespace modrix::protocol {

// Stand-in of a generated base.
class PropertyValueChangeRequestBase : public ObjectChangeRequest {
    MODRIX_PROTOCOL_STANDIN_CLASS()
    int32_t propertyId = 0;
};

} // namespace modrix::protocol
