#pragma once

#include "modrix/protocol/PropertyValueChangeRequestBase.h"

namespace modrix::core {
class Property;
}

namespace modrix::protocol {

// An object change request aimed at one property (attribute or relationship)
// of its target, named by member id ("property_id").
class PropertyValueChangeRequest : public PropertyValueChangeRequestBase {
public:
    // Object manager's thread. Finds the property in the target's class
    // (inherited members included) and hands its member instance to
    // `applyToProperty`; a member id that names no property is reported
    // ("Unsupported operation: No member with id ...") and nothing is applied.
    void applyToClientObject(ClientOrServer* client, core::ModelObject* object) override;
    // Object manager's thread. What the request does to the found property.
    virtual void applyToProperty(ClientOrServer* client, core::Property* property) = 0;

    // Any thread.
    void setPropertyId(int32_t id) noexcept { mPropertyId = id; }

protected:
    // Object manager's thread. Reports that the property is not of the kind
    // `wantedKind` ("a bool attribute", "a one-to-one relationship", ...).
    void reportWrongKind(core::Property* property, const char* wantedKind);
};

} // namespace modrix::protocol
