#pragma once

// Test support: the engine's model with every schema module registered, made
// once per test program and kept to its end (the modules register once per
// process).

#include "modrix/core/Model.h"
#include "modrix/core/ModuleDefinition.h"

namespace tmo::test {

modrix::core::Model& engineModel();

// Adds a test's own schema module to engineModel(), once per test program.
// The model keeps the last class registered under an id, so a test class
// whose id another module already holds would take that class's place for
// every later test of the program: such a module is refused (std::logic_error
// naming both) and nothing of it is added.
void addTestModule(modrix::core::ModuleDefinition& module);

} // namespace tmo::test
