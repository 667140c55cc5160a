#pragma once

#include "base/core/SmartPtr.h"

namespace modrix::io {
class ObjectInput;
}

namespace modrix::core {
class ClassDefinition;
class ModelObject;
class ReadInfo;
class ReadOptions;
} // namespace modrix::core

namespace modrix::core::detail {

// Whether `readCompactTree` can read the next tree from `input`: a plain
// compact binary input on a plain vector stream, between trees, with read
// options (its own and `options`) of the plain class whose answers depend on
// the property alone.
bool canReadCompactTree(modrix::io::ObjectInput& input, ReadOptions* options);

// Reads the tree whose root must be of `expected` as the general walk of
// `ClassDefinition::readObject` does (same objects, table, checks,
// exceptions and bytes consumed), entering its objects in `info`. The
// after-read steps on the whole tree are the caller's.
base::core::SmartPtr<ModelObject> readCompactTree(ClassDefinition* expected, modrix::io::ObjectInput& input,
                                                  ReadOptions* options, ReadInfo& info);

} // namespace modrix::core::detail
