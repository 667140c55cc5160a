#include "modrix/gen/GeneratedMembers.h"

#include "base/core/Assertions.h"
#include "base/core/StringBuilder.h"
#include "base/core/Vector.h"
#include "modrix/core/CoreModuleDefinition.h"
#include "modrix/core/Model.h"
#include "modrix/core/OwnershipKind.h"
#include "modrix/core/PrimitiveType.h"
#include "modrix/core/SpecialTypes.h"
#include "modrix/core/ValueType.h"

namespace modrix::gen {

namespace {

ChangeSinkLookup& installedLookup()
{
    static ChangeSinkLookup lookup = nullptr;
    return lookup;
}

} // namespace

const String* ownershipKind(Ownership ownership)
{
    switch (ownership) {
    case Ownership::weak:
        return core::OwnershipKind::weak();
    case Ownership::shared:
        return core::OwnershipKind::shared();
    case Ownership::strong:
        break;
    }
    return core::OwnershipKind::strong();
}

core::ClassDefinition* coreObjectClass(core::ModuleDefinition* module)
{
    return module->getModel()->getCoreModule()->getObjectClass();
}

void relationship::bind(core::Relationship& member, core::ModelObject* owner, core::MemberDefinition* definition)
{
    member.bind(owner, definition);
    // Handles to an embedded member must never free it.
    member.incrementRefCount();
}

// -------------------------------------------------------------------- sinks

void setChangeSinkLookup(ChangeSinkLookup lookup)
{
    installedLookup() = lookup;
}

ChangeSink* changeSinkOf(core::ModelObject* object)
{
    ChangeSinkLookup lookup = installedLookup();
    if (!lookup || !object) {
        return nullptr;
    }
    core::ModelObject* root = object;
    while (core::ModelObject* parent = root->getParent()) {
        root = parent;
    }
    return lookup(root);
}

void publishChange(core::ModelObject* object, core::AttributeDefinition* definition, bool value)
{
    if (ChangeSink* sink = changeSinkOf(object)) {
        sink->addBoolValueChange(object, definition, value);
    }
}

void publishChange(core::ModelObject* object, core::AttributeDefinition* definition, int32_t value)
{
    if (ChangeSink* sink = changeSinkOf(object)) {
        sink->addInt32ValueChange(object, definition, value);
    }
}

void publishChange(core::ModelObject* object, core::AttributeDefinition* definition, int64_t value)
{
    if (ChangeSink* sink = changeSinkOf(object)) {
        sink->addInt64ValueChange(object, definition, value);
    }
}

void publishChange(core::ModelObject* object, core::AttributeDefinition* definition, float value)
{
    if (ChangeSink* sink = changeSinkOf(object)) {
        sink->addFloatValueChange(object, definition, value);
    }
}

void publishChange(core::ModelObject* object, core::AttributeDefinition* definition, double value)
{
    if (ChangeSink* sink = changeSinkOf(object)) {
        sink->addDoubleValueChange(object, definition, value);
    }
}

void publishChange(core::ModelObject* object, core::AttributeDefinition* definition, const String& value)
{
    if (ChangeSink* sink = changeSinkOf(object)) {
        sink->addStringValueChange(object, definition, value);
    }
}

void publishChange(core::ModelObject* object, core::AttributeDefinition* definition, const base::core::UUID& value)
{
    if (ChangeSink* sink = changeSinkOf(object)) {
        sink->addUUIDValueChange(object, definition, value);
    }
}

template <class T>
void publishChange(core::ModelObject* object, core::AttributeDefinition* definition, const std::vector<T>& value)
{
    if (ChangeSink* sink = changeSinkOf(object)) {
        auto* vector = new base::core::Vector<T>();
        for (const T& element : value) {
            vector->add(element);
        }
        sink->addArrayValueChange(object, definition, SmartPtr<base::core::Object>(vector));
    }
}

template void publishChange(core::ModelObject*, core::AttributeDefinition*, const std::vector<unsigned char>&);
template void publishChange(core::ModelObject*, core::AttributeDefinition*, const std::vector<bool>&);
template void publishChange(core::ModelObject*, core::AttributeDefinition*, const std::vector<short>&);
template void publishChange(core::ModelObject*, core::AttributeDefinition*, const std::vector<int>&);
template void publishChange(core::ModelObject*, core::AttributeDefinition*, const std::vector<long long>&);
template void publishChange(core::ModelObject*, core::AttributeDefinition*, const std::vector<float>&);
template void publishChange(core::ModelObject*, core::AttributeDefinition*, const std::vector<double>&);
template void publishChange(core::ModelObject*, core::AttributeDefinition*, const std::vector<String>&);

void publishPointer(core::ModelObject* owner, core::OneToOneRelationship* member, core::ModelObject* target)
{
    if (ChangeSink* sink = changeSinkOf(owner)) {
        sink->addSetPointerValueChange(member, target);
    }
}

void sendOperation(core::ModelObject* object, core::OperationDefinition* definition, const core::ObjectList& arguments)
{
    if (ChangeSink* sink = changeSinkOf(object)) {
        sink->addInvokeOperationRequest(object, definition, arguments);
    }
}

// ---------------------------------------------------------------- operations

Param::Param(const char* name, ParamType type, core::ClassDefinition* (*objectClass)())
    : core::ParameterDefinition(String(name)), mType(type), mObjectClass(objectClass)
{
}

SmartPtr<core::Type> Param::getType()
{
    switch (mType) {
    case ParamType::boolType:
        return SmartPtr<core::Type>(core::BoolType::instance());
    case ParamType::int32Type:
        return SmartPtr<core::Type>(core::Int32Type::instance());
    case ParamType::int64Type:
        return SmartPtr<core::Type>(core::Int64Type::instance());
    case ParamType::floatType:
        return SmartPtr<core::Type>(core::FloatType::instance());
    case ParamType::doubleType:
        return SmartPtr<core::Type>(core::DoubleType::instance());
    case ParamType::stringType:
        return SmartPtr<core::Type>(core::StringType::instance());
    case ParamType::objectType:
        break;
    }
    core::ClassDefinition* objectClass = getObjectClass();
    return objectClass ? objectClass->getType() : SmartPtr<core::Type>();
}

SmartPtr<core::Type> voidType()
{
    return SmartPtr<core::Type>(core::VoidType::instance());
}

SmartPtr<base::core::Object> box(bool value)
{
    return SmartPtr<base::core::Object>(base::core::BoolObject::valueOf(value));
}

SmartPtr<base::core::Object> box(int32_t value)
{
    return SmartPtr<base::core::Object>(new base::core::Int32(value));
}

SmartPtr<base::core::Object> box(int64_t value)
{
    return SmartPtr<base::core::Object>(new base::core::Int64(value));
}

SmartPtr<base::core::Object> box(float value)
{
    return SmartPtr<base::core::Object>(new base::core::Float(value));
}

SmartPtr<base::core::Object> box(double value)
{
    return SmartPtr<base::core::Object>(new base::core::Double(value));
}

SmartPtr<base::core::Object> box(const String& value)
{
    return SmartPtr<base::core::Object>(new base::core::Value<String>(value));
}

SmartPtr<base::core::Object> box(core::ModelObject* value)
{
    return SmartPtr<base::core::Object>(value);
}

namespace {

base::core::Number& number(const core::ObjectList& arguments, size_t index)
{
    auto* boxed = dynamic_cast<base::core::Number*>(arguments.at(index).get());
    BASE_ASSERT_MSG(boxed != nullptr, "Operation argument is not a number");
    return *boxed;
}

base::core::Integer& integer(const core::ObjectList& arguments, size_t index)
{
    auto* boxed = dynamic_cast<base::core::Integer*>(arguments.at(index).get());
    BASE_ASSERT_MSG(boxed != nullptr, "Operation argument is not an integer");
    return *boxed;
}

} // namespace

template <>
bool unbox<bool>(const core::ObjectList& arguments, size_t index)
{
    auto* boxed = dynamic_cast<base::core::BoolObject*>(arguments.at(index).get());
    BASE_ASSERT_MSG(boxed != nullptr, "Operation argument is not a bool");
    return boxed->getValue();
}

template <>
int32_t unbox<int32_t>(const core::ObjectList& arguments, size_t index)
{
    return integer(arguments, index).toInt32();
}

template <>
int64_t unbox<int64_t>(const core::ObjectList& arguments, size_t index)
{
    return integer(arguments, index).toInt64();
}

template <>
float unbox<float>(const core::ObjectList& arguments, size_t index)
{
    return number(arguments, index).toFloat();
}

template <>
double unbox<double>(const core::ObjectList& arguments, size_t index)
{
    return number(arguments, index).toDouble();
}

template <>
String unbox<String>(const core::ObjectList& arguments, size_t index)
{
    base::core::Object* boxed = arguments.at(index).get();
    if (!boxed) {
        return String();
    }
    auto* text = dynamic_cast<base::core::Value<String>*>(boxed);
    BASE_ASSERT_MSG(text != nullptr, "Operation argument is not a string");
    return text->getValue();
}

core::ModelObject* unboxObject(const core::ObjectList& arguments, size_t index)
{
    base::core::Object* boxed = arguments.at(index).get();
    if (!boxed) {
        return nullptr;
    }
    auto* object = dynamic_cast<core::ModelObject*>(boxed);
    BASE_ASSERT_MSG(object != nullptr, "Operation argument is not a model object");
    return object;
}

} // namespace modrix::gen
