/*
 * Extends InsertItemChangeRequest with a byte buffer of object data, held by value, so every
 * request has its own copy.
 */
#pragma once

#include <cstdint>
#include <vector>

#include "base/core/SmartPtr.h"
#include "base/core/String.h"
#include "base/core/UUID.h"
#include "modrix/protocol/InsertItemChangeRequest.h"
#include "modrix/protocol/StandInSupport.h"

namespace modrix::protocol {

// Stand-in of a generated base.
class InsertItemFromDataChangeRequestBase : public InsertItemChangeRequest {
    MODRIX_PROTOCOL_STANDIN_CLASS()
    std::vector<unsigned char> objectData;
};

} // namespace modrix::protocol
