#pragma once

#include "base/core/Object.h"

namespace modrix::core {

class ModelObject;

// One invariant of a class: a condition every object of the class must meet.
// Schema classes have none; a framework subclass may fill a class's list.
class ClassInvariant : public base::core::Object {
public:
    // Owner's thread. True when the condition holds for `object`; throws
    // InvariantCouldNotBeEvaluatedException when it cannot be evaluated.
    virtual bool holds(ModelObject& object) = 0;
};

} // namespace modrix::core
