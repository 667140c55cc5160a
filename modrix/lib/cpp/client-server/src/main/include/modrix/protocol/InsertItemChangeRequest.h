#pragma once

#include "base/core/SmartPtr.h"
#include "modrix/protocol/InsertItemChangeRequestBase.h"

namespace modrix::protocol {

// Inserts an object into a to-many relationship at "insert_index" (counted
// from 0; the list's size appends).
class InsertItemChangeRequest : public InsertItemChangeRequestBase {
public:
    // Object manager's thread. Gets the object first (`getObjectToInsert`),
    // then inserts it. An index below 0 or above the size, an object whose
    // class is not the relationship's element class, or an object that a
    // strong list cannot take because another owner still holds it, is
    // reported ("Unsupported operation: ...") and the list is left as it was.
    void applyToRelationship(ClientOrServer* client, core::OneToManyRelationship* relationship) override;
    // Object manager's thread. The object to insert, held; never null (the
    // implementations stop the process when they cannot make one).
    virtual base::core::SmartPtr<core::ModelObject> getObjectToInsert(ClientOrServer* client,
                                                                      core::OneToManyRelationship* relationship) = 0;

    // Any thread.
    void setInsertIndex(int32_t index) noexcept { mInsertIndex = index; }
};

} // namespace modrix::protocol
