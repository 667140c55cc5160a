#pragma once

// Test support: model objects in the compact binary form the engine and the
// user interface exchange, and back, with every property.

#include <cstdint>
#include <vector>

#include "base/core/SmartPtr.h"
#include "modrix/core/ClassDefinition.h"
#include "modrix/core/ModelObject.h"

namespace tmo::test {

std::vector<uint8_t> writeCompactBytes(modrix::core::ModelObject* root);

// Throws what the reader throws for bytes it refuses.
base::core::SmartPtr<modrix::core::ModelObject> readCompactBytes(modrix::core::ClassDefinition* c,
                                                                 const std::vector<uint8_t>& bytes);

} // namespace tmo::test
