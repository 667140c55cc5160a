/*
 * Stores document bytes, a user name and id, a client id bit count, a semaphore name and a list of
 * UserInfo objects. The member definitions in StandInLoginMessages.cpp read and write these fields
 * directly. The user list also has a relationship member, which initRelationships() has to bind
 * before it is used.
 */
#pragma once

#include <cstdint>
#include <vector>

#include "base/core/SmartPtr.h"
#include "base/core/String.h"
#include "modrix/core/Relationship.h"
#include "modrix/protocol/LoginResponse.h"
#include "modrix/protocol/UserInfo.h"

namespace modrix::protocol {

// Stand-in of the generated "login_succeeded_response".
class LoginSucceededResponse : public LoginResponse {
    MODRIX_PROTOCOL_STANDIN_CLASS()
    void initRelationships() override;

    // Refers to the vector inside this object, so it is valid only while the object lives; the
    // setter copies the bytes.
    const std::vector<uint8_t>& getDocumentData() const { return mDocumentData; }
    void setDocumentData(const std::vector<uint8_t>& value) { mDocumentData = value; }
    const base::core::String& getActualUserName() const { return mActualUserName; }
    void setActualUserName(const base::core::String& value) { mActualUserName = value; }
    int32_t getUserId() const { return mUserId; }
    void setUserId(int32_t value) { mUserId = value; }
    int32_t getClientIdBitCount() const { return mClientIdBitCount; }
    void setClientIdBitCount(int32_t value) { mClientIdBitCount = value; }
    uint64_t getUsersCount() const { return mUsers.size(); }
    // Unchecked: index must be below getUsersCount(). The list's smart pointer keeps its own
    // reference.
    UserInfo* getUsersAt(uint64_t index) const { return mUsers[index].get(); }
    void insertIntoUsers(UserInfo* item, uint64_t index);
    const base::core::String& getRequestQueueCapacitySemaphoreName() const
    {
        return mRequestQueueCapacitySemaphoreName;
    }
    void setRequestQueueCapacitySemaphoreName(const base::core::String& value)
    {
        mRequestQueueCapacitySemaphoreName = value;
    }

    std::vector<uint8_t> mDocumentData;
    base::core::String mActualUserName;
    int32_t mUserId = 0;
    int32_t mClientIdBitCount = 0;
    std::vector<base::core::SmartPtr<UserInfo>> mUsers;
    core::OneToManyRelationship mUsersMember;
    base::core::String mRequestQueueCapacitySemaphoreName;
};

} // namespace modrix::protocol
