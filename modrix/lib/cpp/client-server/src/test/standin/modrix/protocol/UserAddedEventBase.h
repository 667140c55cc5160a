/*
 * Holds the user through a smart pointer, next to a separate relationship member; the accessors
 * work on the pointer alone.
 */
#pragma once

#include "base/core/SmartPtr.h"
#include "modrix/core/Relationship.h"
#include "modrix/protocol/Request.h"
#include "modrix/protocol/UserInfo.h"

namespace modrix::protocol {

// Stand-in of the generated base of "user_added_event".
class UserAddedEventBase : public Request {
    MODRIX_PROTOCOL_STANDIN_CLASS()
    void initRelationships() override;
    UserInfo* getUserInfo() const { return mUserInfo.get(); }
    // The smart pointer takes part in ownership, while getUserInfo returns a borrowed raw pointer.
    void setUserInfo(UserInfo* value) { mUserInfo = value; }

    base::core::SmartPtr<UserInfo> mUserInfo;
    core::OneToOneRelationship mUserInfoMember;
};

} // namespace modrix::protocol
