/*
 * Adds no data field of its own to RemoveItemChangeRequest; the macro's declarations are all that
 * this level contributes.
 */
#pragma once

#include <cstdint>
#include <vector>

#include "base/core/SmartPtr.h"
#include "base/core/String.h"
#include "base/core/UUID.h"
#include "modrix/protocol/RemoveItemChangeRequest.h"
#include "modrix/protocol/StandInSupport.h"

namespace modrix::protocol {

// Stand-in of a generated base.
class DeleteItemChangeRequestBase : public RemoveItemChangeRequest {
    MODRIX_PROTOCOL_STANDIN_CLASS()
};

} // namespace modrix::protocol
