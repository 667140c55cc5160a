#pragma once

// Building protocol messages on the server's side: a new object of a protocol
// class by schema name, and member values stored by member id through the
// class's member definitions (the generated classes offer no setters for
// what only the server sends).

#include <cstdint>
#include <vector>

#include "base/core/SmartPtr.h"
#include "base/core/String.h"
#include "modrix/core/ModelObject.h"

namespace modrix::testserver {

// Any thread. A new object of "modrix_protocol.<schemaName>". Throws
// base::core::IOException for a class the protocol does not have.
base::core::SmartPtr<core::ModelObject> newMessage(const char* schemaName);

// Any thread, on an object no other thread uses. Store a value of the member
// `memberId`; a member of another kind or none is a base::core::IOException.
void setString(core::ModelObject* object, int32_t memberId, const base::core::String& value);
void setInt32(core::ModelObject* object, int32_t memberId, int32_t value);
void setBytes(core::ModelObject* object, int32_t memberId, const std::vector<uint8_t>& value);
// A to-one or to-many relationship: stores (appends) `value`.
void addTarget(core::ModelObject* object, int32_t memberId, core::ModelObject* value);

// The messages tests use most.
base::core::SmartPtr<core::ModelObject> makeUserInfo(const base::core::String& name, int32_t userId);
base::core::SmartPtr<core::ModelObject> makeUserAddedEvent(const base::core::String& name, int32_t userId);
base::core::SmartPtr<core::ModelObject> makeUserRemovedEvent(int32_t userId);
base::core::SmartPtr<core::ModelObject> makeInt32Value(int32_t value);

} // namespace modrix::testserver
