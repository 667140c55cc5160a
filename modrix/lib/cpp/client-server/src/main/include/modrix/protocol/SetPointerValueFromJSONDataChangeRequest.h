#pragma once

#include "modrix/protocol/SetPointerValueFromJSONDataChangeRequestBase.h"

namespace modrix::protocol {

class SetPointerValueFromJSONDataChangeRequest : public SetPointerValueFromJSONDataChangeRequestBase {
public:
    // Object manager's thread. The object read from the JSON text; unreadable
    // text stops the process like the compact binary form.
    base::core::SmartPtr<core::ModelObject> getNewValue(ClientOrServer* client, core::Property* property) override;

    // Any thread.
    void setObjectData(const base::core::String& text) { mObjectData = text; }
};

} // namespace modrix::protocol
