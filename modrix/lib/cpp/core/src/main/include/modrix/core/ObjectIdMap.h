#pragma once

#include <cstdint>

#include "base/core/Object.h"

namespace modrix::core {

class ModelObject;

// Finds the model object registered under an object id.
class ObjectIdMap : public base::core::Object {
public:
    // The manager's thread. The object mapped to `id`, or null.
    virtual ModelObject* getObjectById(uint32_t id) = 0;
};

} // namespace modrix::core
