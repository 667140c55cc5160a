#pragma once

// Trees of the generated test schema ("gadgets": every attribute kind and
// relationships of every ownership and cardinality) for the fuzz targets of
// the object-model readers and their seed writers.

#include <cstdint>
#include <vector>

#include "base/core/SmartPtr.h"
#include "modrix/core/Model.h"
#include "modrix/core/ModelObject.h"

namespace quonta::fuzz {

// The model holding the test schema, built once.
modrix::core::Model& testSchemaModel();

// A new object of the class (qualified name) with every property at its
// default and the object id given.
base::core::SmartPtr<modrix::core::ModelObject> makeObject(const char* qualifiedName, uint32_t objectId);

// gadget 1: parts [part 2, part 3], friends [part 3], main_part part 4
// (special), link -> part 2 (weak), buddy -> part 2 (shared), watchers
// [part 3] (weak), attributes away from their defaults.
base::core::SmartPtr<modrix::core::ModelObject> makeGadgetTree();

// The tree in compact binary form: non-transient properties, as messages and
// documents travel, or all properties, as object data inside a message does.
std::vector<std::uint8_t> toCompact(modrix::core::ModelObject* root, bool allProperties = false);

} // namespace quonta::fuzz
