#pragma once

#include <cstdint>

#include "base/core/String.h"
#include "modrix/protocol/LoginMessageSupport.h"

namespace modrix::protocol {

// Stand-in of the generated "user_info": one user known to the server.
class UserInfo : public core::ModelObject {
    MODRIX_PROTOCOL_STANDIN_CLASS()
    const base::core::String& getUserName() const { return mUserName; }
    void setUserName(const base::core::String& value) { mUserName = value; }
    int32_t getUserId() const { return mUserId; }
    void setUserId(int32_t value) { mUserId = value; }

    base::core::String mUserName;
    int32_t mUserId = 0;
};

} // namespace modrix::protocol
