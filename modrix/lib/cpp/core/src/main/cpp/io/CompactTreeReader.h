#pragma once

#include <cstdint>
#include <vector>

#include "base/core/SmartPtr.h"

namespace modrix::io {
class ObjectInput;
}

namespace modrix::core {
class ClassDefinition;
class ModelObject;
class ReadInfo;
class ReadOptions;
class RelationshipDefinition;
} // namespace modrix::core

namespace modrix::core::detail {

// Whether `readCompactTree` can read the next tree from `input`: a plain
// compact binary input on a plain vector stream, between trees, with read
// options (its own and `options`) of the plain class whose answers depend on
// the property alone.
bool canReadCompactTree(modrix::io::ObjectInput& input, ReadOptions* options);

// Where a read put an object it made in place: the value at `index` of
// `relationship` (never a weak one) of `owner`. No owner: made elsewhere.
struct ReadPlacement {
    ModelObject* owner = nullptr;
    RelationshipDefinition* relationship = nullptr;
    uint64_t index = 0;
};

// Reads the tree whose root must be of `expected` as the general walk of
// `ClassDefinition::readObject` does (same objects, table, checks,
// exceptions and bytes consumed), entering its objects in `info`. The
// after-read steps on the whole tree are the caller's. `placements` gets,
// per table entry (the root's and any entry past its end have none), where
// the object was stored; a record says only where it went, not that it is
// still there.
base::core::SmartPtr<ModelObject> readCompactTree(ClassDefinition* expected, modrix::io::ObjectInput& input,
                                                  ReadOptions* options, ReadInfo& info,
                                                  std::vector<ReadPlacement>& placements);

} // namespace modrix::core::detail
