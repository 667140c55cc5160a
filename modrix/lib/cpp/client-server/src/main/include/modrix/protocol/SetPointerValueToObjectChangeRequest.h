#pragma once

#include "modrix/protocol/SetPointerValueToObjectChangeRequestBase.h"

namespace modrix::protocol {

class SetPointerValueToObjectChangeRequest : public SetPointerValueToObjectChangeRequestBase {
public:
    // Any thread. A new plain request for sending, held by the caller.
    static base::core::SmartPtr<SetPointerValueToObjectChangeRequest> create(int32_t objectId, int32_t memberId,
                                                                             int32_t toObjectId);
    // Object manager's thread. The object registered under "to_object_id"; an
    // id without one stops the process ("Illegal state: Object with id <id>
    // not found").
    base::core::SmartPtr<core::ModelObject> getNewValue(ClientOrServer* client, core::Property* property) override;

    // Any thread.
    void setToObjectId(int32_t id) noexcept { mToObjectId = id; }
};

} // namespace modrix::protocol
