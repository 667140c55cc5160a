#pragma once

#include <cstdint>

#include "base/core/Object.h"

namespace modrix::core {

class ModelObject;
class OneToManyRelationship;
class OneToOneRelationship;

// Hears, before they happen, the relationship changes that may move objects
// into or out of a tree. Registered per object with
// `ModelObject::addChangeListener`; a change below the object reaches it when
// the change walk passes the object.
class ModelChangeListener : public base::core::Object {
public:
    // Owner's thread. Arguments as `ModelObject`'s operations of the same name.
    virtual void recordToOneChange(OneToOneRelationship& member, ModelObject* newValue, bool release) = 0;
    virtual void recordInsertion(OneToManyRelationship& member, ModelObject* inserted) = 0;
    virtual void recordRemoval(OneToManyRelationship& member, ModelObject* removed, uint64_t index, bool release) = 0;
    virtual void recordClear(OneToManyRelationship& member) = 0;
};

} // namespace modrix::core
