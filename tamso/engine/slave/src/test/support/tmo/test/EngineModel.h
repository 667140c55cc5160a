#pragma once

// Test support: the engine's model with every schema module registered, made
// once per test program and kept to its end (the modules register once per
// process).

#include "modrix/core/Model.h"

namespace tmo::test {

modrix::core::Model& engineModel();

} // namespace tmo::test
