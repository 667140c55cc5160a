#pragma once

// Test support: the smallest object of a schema class the reader accepts.
// Every required one-to-one member is given a fresh object of its target
// class (the first concrete class below an abstract target), recursively,
// with every attribute at its default and consecutive object ids.

#include <cstdint>

#include "base/core/SmartPtr.h"
#include "modrix/core/ClassDefinition.h"
#include "modrix/core/ModelObject.h"

namespace tmo::test {

// `nextId` is the first object id to give and afterwards the next free one.
base::core::SmartPtr<modrix::core::ModelObject> makeWithRequiredTargets(modrix::core::ClassDefinition* c,
                                                                         uint32_t& nextId);

} // namespace tmo::test
