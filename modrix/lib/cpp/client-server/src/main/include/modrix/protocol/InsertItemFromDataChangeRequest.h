#pragma once

#include <vector>

#include "modrix/protocol/InsertItemFromDataChangeRequestBase.h"

namespace modrix::protocol {

// Inserts a new object sent as compact binary bytes ("object_data").
class InsertItemFromDataChangeRequest : public InsertItemFromDataChangeRequestBase {
public:
    // Object manager's thread. Reads the object with the client's model and
    // read options; unreadable data stops the process ("Illegal state: Could
    // not deserialize object from data sent by server: " + the reader's
    // message).
    base::core::SmartPtr<core::ModelObject> getObjectToInsert(ClientOrServer* client,
                                                              core::OneToManyRelationship* relationship) override;

    // Any thread.
    void setObjectData(const std::vector<unsigned char>& data) { mObjectData = data; }
};

} // namespace modrix::protocol
