#pragma once

#include "modrix/protocol/AttributeValueChangeRequestBase.h"

namespace modrix::protocol {

// The common base of the typed value change requests.
class AttributeValueChangeRequest : public AttributeValueChangeRequestBase {
public:
    // Any thread. The model object's text, then "objectId = " and the target's
    // object id, " attributeId = " and the member id (both "%d").
    base::core::String toString() const override;
};

} // namespace modrix::protocol
