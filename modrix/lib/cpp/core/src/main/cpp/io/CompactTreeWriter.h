#pragma once

namespace modrix::io {
class ObjectOutput;
}

namespace modrix::core {
class ClassDefinition;
class ModelObject;
class WriteInfo;
class WriteOptions;
} // namespace modrix::core

namespace modrix::core::detail {

// Writes the tree from `object` (of `classDefinition`) as
// `ClassDefinition::writeObject` does, when `output` is a plain compact
// binary output on a plain vector stream; false, and nothing done, otherwise.
bool writeCompactTree(ClassDefinition* classDefinition, ModelObject* object, const WriteOptions* options,
                      modrix::io::ObjectOutput& output, WriteInfo& info);

} // namespace modrix::core::detail
