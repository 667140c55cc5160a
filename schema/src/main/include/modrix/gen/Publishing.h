#pragma once

// How the engine's own changes leave: generated publish accessors, the
// definitions' publishValue, settable to-one definitions and send stubs find
// the root of the changed object's tree, the protocol client that serves that
// root (`modrix::client::Client::findClient`) and queue the change in the
// client's reduction buffer. A tree that no client serves (not logged in, or
// built by a test) queues nothing; the accessors still store.
//
// Object manager thread only, like every accessor.

#include <vector>

#include "base/core/String.h"
#include "base/core/UUID.h"
#include "modrix/core/OperationDefinition.h"
#include "modrix/gen/FrameworkKinds.h"

namespace modrix::core {
class EnumValue;
class ModelObject;
class OneToOneRelationship;
}

namespace modrix::gen {

void publishChange(core::ModelObject* object, fw::BoolAttributeDefinition* definition, bool value);
void publishChange(core::ModelObject* object, fw::Int32AttributeDefinition* definition, int32_t value);
void publishChange(core::ModelObject* object, fw::Int64AttributeDefinition* definition, int64_t value);
void publishChange(core::ModelObject* object, fw::FloatAttributeDefinition* definition, float value);
void publishChange(core::ModelObject* object, fw::DoubleAttributeDefinition* definition, double value);
void publishChange(core::ModelObject* object, fw::StringAttributeDefinition* definition,
                   const base::core::String& value);
void publishChange(core::ModelObject* object, fw::UUIDAttributeDefinition* definition,
                   const base::core::UUID& value);
void publishChange(core::ModelObject* object, fw::ByteArrayAttributeDefinition* definition,
                   const std::vector<unsigned char>& value);
void publishChange(core::ModelObject* object, fw::Int32ArrayAttributeDefinition* definition,
                   const std::vector<int>& value);
void publishChange(core::ModelObject* object, fw::FloatArrayAttributeDefinition* definition,
                   const std::vector<float>& value);
void publishChange(core::ModelObject* object, fw::DoubleArrayAttributeDefinition* definition,
                   const std::vector<double>& value);
void publishChange(core::ModelObject* object, fw::StringArrayAttributeDefinition* definition,
                   const std::vector<base::core::String>& value);
void publishChange(core::ModelObject* object, fw::EnumAttributeDefinition* definition, core::EnumValue* value);

// Whether the protocol can carry a published value of an array kind: the
// reduction buffer has no adder for bool, int16 and int64 arrays, so those
// keep the framework's refusal instead of losing the change silently.
template <class Definition>
inline constexpr bool canPublishArray =
    !std::is_base_of_v<fw::BoolArrayAttributeDefinition, Definition> &&
    !std::is_base_of_v<fw::Int16ArrayAttributeDefinition, Definition> &&
    !std::is_base_of_v<fw::Int64ArrayAttributeDefinition, Definition>;

// Asks the peer to point `member` at `target` (or at null).
void publishPointer(core::ModelObject* owner, core::OneToOneRelationship* member, core::ModelObject* target);
// Queues a call of `definition` on `object` with the boxed arguments.
void sendOperation(core::ModelObject* object, core::OperationDefinition* definition, const core::ObjectList& arguments);
// Sends the call at once and runs object-manager events until the peer
// answers; the answer is dropped. A tree no client serves sends nothing.
void sendOperationAndWait(core::ModelObject* object, core::OperationDefinition* definition,
                          const core::ObjectList& arguments);

} // namespace modrix::gen
