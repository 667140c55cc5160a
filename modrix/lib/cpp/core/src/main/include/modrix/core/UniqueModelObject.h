#pragma once

#include "modrix/core/ModelObject.h"

namespace base::core {
class UUID;
}

namespace modrix::core {

// The model objects of classes below core.unique_object: they carry a UUID,
// read and stored by the "UUID" attribute through these two operations.
class UniqueModelObject : public ModelObject {
public:
    // Owner's thread.
    virtual base::core::UUID getUUID() const = 0;
    virtual void setUUID(const base::core::UUID& uuid) = 0;
};

} // namespace modrix::core
