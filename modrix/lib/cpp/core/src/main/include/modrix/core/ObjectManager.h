#pragma once

#include "base/core/Object.h"

namespace modrix::core {

class ModelObject;
class OneToManyRelationship;

// The owner of one tree of model objects. This declares the part the model
// objects' change recording relies on; the manager's events, threads and
// object-id map complete it.
class ObjectManager : public base::core::Object {
public:
    // Manager's thread, inside an event. Registers `object` and its
    // descendants (or takes back an object detached for a move).
    virtual void attachObject(ModelObject* object) = 0;
    // Manager's thread, inside an event. Takes `object` and its descendants
    // out of the tree: released at the end of the event, or kept for a move.
    virtual void detachObject(ModelObject* object, bool release) = 0;
    // Manager's thread, inside an event. Releases every element of `member`.
    virtual void recordClear(OneToManyRelationship& member) = 0;
};

} // namespace modrix::core
