#pragma once

#include <vector>

#include "modrix/protocol/SetPointerValueFromDataChangeRequestBase.h"

namespace modrix::protocol {

class SetPointerValueFromDataChangeRequest : public SetPointerValueFromDataChangeRequestBase {
public:
    // Object manager's thread. The object read from the compact binary bytes
    // with the client's model and read options; unreadable data stops the
    // process ("Illegal state: Could not deserialize object from data sent by
    // server: " + the reader's message).
    base::core::SmartPtr<core::ModelObject> getNewValue(ClientOrServer* client, core::Property* property) override;

    // Any thread.
    void setObjectData(const std::vector<unsigned char>& data) { mObjectData = data; }
};

} // namespace modrix::protocol
