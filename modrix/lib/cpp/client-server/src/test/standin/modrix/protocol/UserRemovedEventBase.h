#pragma once

#include <cstdint>

#include "modrix/protocol/Request.h"

namespace modrix::protocol {

// Stand-in of the generated base of "user_removed_event".
class UserRemovedEventBase : public Request {
    MODRIX_PROTOCOL_STANDIN_CLASS()
    int32_t getUserId() const { return mUserId; }
    void setUserId(int32_t value) { mUserId = value; }

    int32_t mUserId = 0;
};

} // namespace modrix::protocol
