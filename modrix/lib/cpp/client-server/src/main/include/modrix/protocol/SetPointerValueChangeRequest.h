#pragma once

#include "base/core/SmartPtr.h"
#include "modrix/protocol/SetPointerValueChangeRequestBase.h"

namespace modrix::protocol {

// Sets a one-to-one relationship ("pointer") of the target: to null, to an
// object known by id, or to a new object sent as data.
class SetPointerValueChangeRequest : public SetPointerValueChangeRequestBase {
public:
    // Object manager's thread. Gets the new value first (`getNewValue`), then
    // hands it to the relationship's definition. A member that is not a
    // one-to-one relationship, or a value whose class is not the
    // relationship's target class, is reported ("Unsupported operation: ...")
    // and the relationship keeps its value.
    void applyToProperty(ClientOrServer* client, core::Property* property) override;
    // Object manager's thread. The new value, held, or null.
    virtual base::core::SmartPtr<core::ModelObject> getNewValue(ClientOrServer* client, core::Property* property) = 0;
};

} // namespace modrix::protocol
