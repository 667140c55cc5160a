/*
 * Keeps a user name, a password and a semaphore name as three strings with plain accessors. The
 * member definitions of "login_request" in StandInLoginMessages.cpp reach the same fields through
 * member pointers and bypass the accessors, so renaming a field here means changing the template
 * argument there.
 */
#pragma once

#include "base/core/String.h"
#include "modrix/protocol/LoginMessageSupport.h"

namespace modrix::protocol {

// Stand-in of the generated base of "login_request".
class LoginRequestBase : public core::ModelObject {
    MODRIX_PROTOCOL_STANDIN_CLASS()
    const base::core::String& getUserName() const { return mUserName; }
    void setUserName(const base::core::String& value) { mUserName = value; }
    const base::core::String& getPassword() const { return mPassword; }
    void setPassword(const base::core::String& value) { mPassword = value; }
    const base::core::String& getResponseQueueCapacitySemaphoreName() const
    {
        return mResponseQueueCapacitySemaphoreName;
    }
    void setResponseQueueCapacitySemaphoreName(const base::core::String& value)
    {
        mResponseQueueCapacitySemaphoreName = value;
    }

    base::core::String mUserName;
    base::core::String mPassword;
    base::core::String mResponseQueueCapacitySemaphoreName;
};

} // namespace modrix::protocol
