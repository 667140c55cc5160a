#pragma once

// Test support: model objects as the JSON text the user interface's files
// hold, and back, with every property (as a saved project).

#include <string>

#include "base/core/SmartPtr.h"
#include "modrix/core/ClassDefinition.h"
#include "modrix/core/ModelObject.h"
#include "modrix/core/WriteOptions.h"

namespace tmo::test {

std::string writeJsonText(modrix::core::ModelObject* root);
// With the members `options` accepts (the protocol's requests: the non-transient ones).
std::string writeJsonText(modrix::core::ModelObject* root, modrix::core::WriteOptions* options);

// The text `writeJsonText` gives for `root` without the line of its member
// `name` (as a file written before the member existed); empty when the text
// has no such member.
std::string writeJsonTextWithout(modrix::core::ModelObject* root, const std::string& name);

// Throws what the reader throws for text it refuses.
base::core::SmartPtr<modrix::core::ModelObject> readJsonText(modrix::core::ClassDefinition* c,
                                                             const std::string& text);

} // namespace tmo::test
