#pragma once

// Where the engine's own changes go: the protocol client that serves the
// root of the changed object's tree. Generated publish accessors, settable
// to-one definitions and send stubs find the root, ask the installed lookup
// for that root's sink and queue the change there. A tree whose root has no
// client (not logged in, or a tree built by a test) drops the change.
//
// The protocol client installs the lookup once at start-up; tests install a
// recording sink. Object manager thread only, like every accessor.

#include <cstdint>
#include <vector>

#include "base/core/SmartPtr.h"
#include "base/core/String.h"
#include "base/core/UUID.h"
#include "modrix/core/OperationDefinition.h"

namespace modrix::core {
class AttributeDefinition;
class ModelObject;
class OneToOneRelationship;
}

namespace modrix::gen {

class ChangeSink {
public:
    virtual ~ChangeSink() = default;

    virtual void addBoolValueChange(core::ModelObject* object, core::AttributeDefinition* definition, bool value) = 0;
    virtual void addInt32ValueChange(core::ModelObject* object, core::AttributeDefinition* definition,
                                     int32_t value) = 0;
    virtual void addInt64ValueChange(core::ModelObject* object, core::AttributeDefinition* definition,
                                     int64_t value) = 0;
    virtual void addFloatValueChange(core::ModelObject* object, core::AttributeDefinition* definition,
                                     float value) = 0;
    virtual void addDoubleValueChange(core::ModelObject* object, core::AttributeDefinition* definition,
                                      double value) = 0;
    virtual void addStringValueChange(core::ModelObject* object, core::AttributeDefinition* definition,
                                      const base::core::String& value) = 0;
    virtual void addUUIDValueChange(core::ModelObject* object, core::AttributeDefinition* definition,
                                    const base::core::UUID& value) = 0;
    // Every array kind, by its element type.
    virtual void addArrayValueChange(core::ModelObject* object, core::AttributeDefinition* definition,
                                     const base::core::SmartPtr<base::core::Object>& boxedVector) = 0;
    virtual void addSetPointerValueChange(core::OneToOneRelationship* member, core::ModelObject* target) = 0;
    virtual void addInvokeOperationRequest(core::ModelObject* object, core::OperationDefinition* definition,
                                           const core::ObjectList& arguments) = 0;
};

// The sink serving `root`, or null. Installed once; null uninstalls.
using ChangeSinkLookup = ChangeSink* (*)(core::ModelObject* root);
void setChangeSinkLookup(ChangeSinkLookup lookup);
// The sink of the root of `object`'s tree, or null.
ChangeSink* changeSinkOf(core::ModelObject* object);

void publishChange(core::ModelObject* object, core::AttributeDefinition* definition, bool value);
void publishChange(core::ModelObject* object, core::AttributeDefinition* definition, int32_t value);
void publishChange(core::ModelObject* object, core::AttributeDefinition* definition, int64_t value);
void publishChange(core::ModelObject* object, core::AttributeDefinition* definition, float value);
void publishChange(core::ModelObject* object, core::AttributeDefinition* definition, double value);
void publishChange(core::ModelObject* object, core::AttributeDefinition* definition, const base::core::String& value);
void publishChange(core::ModelObject* object, core::AttributeDefinition* definition, const base::core::UUID& value);
template <class T>
void publishChange(core::ModelObject* object, core::AttributeDefinition* definition, const std::vector<T>& value);
void publishPointer(core::ModelObject* owner, core::OneToOneRelationship* member, core::ModelObject* target);
// Queues a call of `definition` on `object` with the boxed arguments.
void sendOperation(core::ModelObject* object, core::OperationDefinition* definition, const core::ObjectList& arguments);

} // namespace modrix::gen
