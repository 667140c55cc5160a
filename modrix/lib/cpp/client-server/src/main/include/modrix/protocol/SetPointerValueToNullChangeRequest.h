#pragma once

#include "modrix/protocol/SetPointerValueToNullChangeRequestBase.h"

namespace modrix::protocol {

class SetPointerValueToNullChangeRequest : public SetPointerValueToNullChangeRequestBase {
public:
    // Any thread. A new plain request for sending, held by the caller.
    static base::core::SmartPtr<SetPointerValueToNullChangeRequest> create(int32_t objectId, int32_t memberId);
    // Null.
    base::core::SmartPtr<core::ModelObject> getNewValue(ClientOrServer* client, core::Property* property) override;
};

} // namespace modrix::protocol
