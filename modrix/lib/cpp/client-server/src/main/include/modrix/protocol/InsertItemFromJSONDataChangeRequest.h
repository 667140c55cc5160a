#pragma once

#include "modrix/protocol/InsertItemFromJSONDataChangeRequestBase.h"

namespace modrix::protocol {

// Inserts a new object sent as JSON text ("object_data").
class InsertItemFromJSONDataChangeRequest : public InsertItemFromJSONDataChangeRequestBase {
public:
    // Object manager's thread. Reads the object from the text with the
    // client's model and read options; unreadable text stops the process
    // ("Illegal state: Could not deserialize object from data sent by server:
    // " + the reader's message).
    base::core::SmartPtr<core::ModelObject> getObjectToInsert(ClientOrServer* client,
                                                              core::OneToManyRelationship* relationship) override;

    // Any thread.
    void setObjectData(const base::core::String& text) { mObjectData = text; }
};

} // namespace modrix::protocol
