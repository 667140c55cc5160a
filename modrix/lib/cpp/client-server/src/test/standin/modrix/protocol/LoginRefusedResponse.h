/*
 * Adds a reason text to LoginResponse; the member definition with id 106 reads and writes the
 * field directly, not through the accessors.
 */
#pragma once

#include "base/core/String.h"
#include "modrix/protocol/LoginResponse.h"

namespace modrix::protocol {

// Stand-in of the generated "login_refused_response".
class LoginRefusedResponse : public LoginResponse {
    MODRIX_PROTOCOL_STANDIN_CLASS()
    const base::core::String& getReason() const { return mReason; }
    void setReason(const base::core::String& value) { mReason = value; }

    base::core::String mReason;
};

} // namespace modrix::protocol
