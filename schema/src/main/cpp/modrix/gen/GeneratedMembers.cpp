#include "modrix/gen/GeneratedMembers.h"

#include <string>

#include "base/core/Assertions.h"
#include "base/core/StringBuilder.h"
#include "base/core/Vector.h"
#include "modrix/core/ArrayType.h"
#include "modrix/core/CoreModuleDefinition.h"
#include "modrix/core/EnumValue.h"
#include "modrix/core/Model.h"
#include "modrix/core/OperationDefinition.h"
#include "modrix/core/OwnershipKind.h"
#include "modrix/core/PrimitiveType.h"
#include "modrix/core/SpecialTypes.h"
#include "modrix/core/ValueType.h"
#include "modrix/client/Client.h"
#include "modrix/protocol/ProtocolReductionBuffer.h"

namespace modrix::gen {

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

// ---------------------------------------------------------------- publishing

namespace {

protocol::ProtocolReductionBuffer* bufferOf(core::ModelObject* object)
{
    client::Client* client = client::Client::findClient(object);
    return client ? client->getReductionBuffer() : nullptr;
}

// Queues a value change with the adder of its kind in the buffer of the
// client that serves the object's tree; a tree no client serves queues nothing.
template <class Adder, class Definition, class Value>
void queueChange(core::ModelObject* object, Adder adder, Definition* definition, const Value& value)
{
    if (auto* buffer = bufferOf(object)) {
        (buffer->*adder)(object, definition, value);
    }
}

} // namespace

void publishChange(core::ModelObject* object, fw::BoolAttributeDefinition* definition, bool value)
{
    queueChange(object, &protocol::ProtocolReductionBuffer::addBoolValueChange, definition, value);
}

void publishChange(core::ModelObject* object, fw::Int32AttributeDefinition* definition, int32_t value)
{
    queueChange(object, &protocol::ProtocolReductionBuffer::addInt32ValueChange, definition, value);
}

void publishChange(core::ModelObject* object, fw::Int64AttributeDefinition* definition, int64_t value)
{
    queueChange(object, &protocol::ProtocolReductionBuffer::addInt64ValueChange, definition, value);
}

void publishChange(core::ModelObject* object, fw::FloatAttributeDefinition* definition, float value)
{
    queueChange(object, &protocol::ProtocolReductionBuffer::addFloatValueChange, definition, value);
}

void publishChange(core::ModelObject* object, fw::DoubleAttributeDefinition* definition, double value)
{
    queueChange(object, &protocol::ProtocolReductionBuffer::addDoubleValueChange, definition, value);
}

void publishChange(core::ModelObject* object, fw::StringAttributeDefinition* definition, const String& value)
{
    queueChange(object, &protocol::ProtocolReductionBuffer::addStringValueChange, definition, value);
}

void publishChange(core::ModelObject* object, fw::UUIDAttributeDefinition* definition, const base::core::UUID& value)
{
    queueChange(object, &protocol::ProtocolReductionBuffer::addUUIDValueChange, definition, value);
}

void publishChange(core::ModelObject* object, fw::ByteArrayAttributeDefinition* definition,
                   const std::vector<unsigned char>& value)
{
    queueChange(object, &protocol::ProtocolReductionBuffer::addByteArrayValueChange, definition, value);
}

void publishChange(core::ModelObject* object, fw::Int32ArrayAttributeDefinition* definition,
                   const std::vector<int>& value)
{
    queueChange(object, &protocol::ProtocolReductionBuffer::addInt32ArrayValueChange, definition, value);
}

void publishChange(core::ModelObject* object, fw::FloatArrayAttributeDefinition* definition,
                   const std::vector<float>& value)
{
    queueChange(object, &protocol::ProtocolReductionBuffer::addFloatArrayValueChange, definition, value);
}

void publishChange(core::ModelObject* object, fw::DoubleArrayAttributeDefinition* definition,
                   const std::vector<double>& value)
{
    queueChange(object, &protocol::ProtocolReductionBuffer::addDoubleArrayValueChange, definition, value);
}

void publishChange(core::ModelObject* object, fw::StringArrayAttributeDefinition* definition,
                   const std::vector<String>& value)
{
    queueChange(object, &protocol::ProtocolReductionBuffer::addStringArrayValueChange, definition, value);
}

void publishChange(core::ModelObject* object, fw::EnumAttributeDefinition* definition, core::EnumValue* value)
{
    queueChange(object, &protocol::ProtocolReductionBuffer::addEnumValueChange, definition, value);
}

void publishPointer(core::ModelObject* owner, core::OneToOneRelationship* member, core::ModelObject* target)
{
    if (client::Client* client = client::Client::findClient(owner)) {
        client->addSetPointerValueChange(*member, target);
    }
}

void sendOperation(core::ModelObject* object, core::OperationDefinition* definition, const core::ObjectList& arguments)
{
    if (auto* buffer = bufferOf(object)) {
        buffer->addInvokeOperationRequest(object, definition, arguments);
    }
}

void sendOperationAndWait(core::ModelObject* object, core::OperationDefinition* definition,
                          const core::ObjectList& arguments)
{
    if (client::Client* client = client::Client::findClient(object)) {
        client->invokeOperationSync(object, definition, arguments);
    }
}

// ---------------------------------------------------------------- operations

Param::Param(const char* name, ParamType type, core::ClassDefinition* (*objectClass)())
    : core::ParameterDefinition(String(name)), mType(type), mObjectClass(objectClass)
{
}

Param::Param(const char* name, core::EnumDefinition* (*enumDefinition)())
    : core::ParameterDefinition(String(name)), mType(ParamType::enumType), mEnumDefinition(enumDefinition)
{
}

SmartPtr<core::Type> Param::getType()
{
    switch (mType) {
    case ParamType::enumType: {
        core::EnumDefinition* definition = getEnumDefinition();
        return definition ? definition->getType() : SmartPtr<core::Type>();
    }
    case ParamType::byteArrayType:
        return SmartPtr<core::Type>(core::ByteArrayType::instance());
    case ParamType::int32ArrayType:
        return SmartPtr<core::Type>(core::Int32ArrayType::instance());
    case ParamType::doubleArrayType:
        return SmartPtr<core::Type>(core::DoubleArrayType::instance());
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

SmartPtr<base::core::Object> box(core::EnumValue* value)
{
    return SmartPtr<base::core::Object>(value);
}

SmartPtr<base::core::Object> box(const std::vector<unsigned char>& value)
{
    return SmartPtr<base::core::Object>(new base::core::Vector<unsigned char>(value));
}

SmartPtr<base::core::Object> box(const std::vector<int>& value)
{
    return SmartPtr<base::core::Object>(new base::core::Vector<int>(value));
}

SmartPtr<base::core::Object> box(const std::vector<double>& value)
{
    return SmartPtr<base::core::Object>(new base::core::Vector<double>(value));
}

// Arguments come from the peer as well as from the engine: one of another
// kind is refused before the operation runs.
void wrongArgument(size_t index, const char* kind)
{
    throw core::WrongArgumentException(
        String(("Argument " + std::to_string(index) + " is not " + kind).c_str()));
}

namespace {

base::core::Number& number(const core::ObjectList& arguments, size_t index)
{
    auto* boxed = dynamic_cast<base::core::Number*>(arguments.at(index).get());
    if (boxed == nullptr) {
        wrongArgument(index, "a number");
    }
    return *boxed;
}

base::core::Integer& integer(const core::ObjectList& arguments, size_t index)
{
    auto* boxed = dynamic_cast<base::core::Integer*>(arguments.at(index).get());
    if (boxed == nullptr) {
        wrongArgument(index, "an integer");
    }
    return *boxed;
}

} // namespace

template <>
bool unbox<bool>(const core::ObjectList& arguments, size_t index)
{
    auto* boxed = dynamic_cast<base::core::BoolObject*>(arguments.at(index).get());
    if (boxed == nullptr) {
        wrongArgument(index, "a bool");
    }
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
    if (text == nullptr) {
        wrongArgument(index, "a string");
    }
    return text->getValue();
}

namespace {

template <class Element>
std::vector<Element> unboxList(const core::ObjectList& arguments, size_t index)
{
    base::core::Object* boxed = arguments.at(index).get();
    if (!boxed) {
        return {};
    }
    auto* list = dynamic_cast<base::core::Vector<Element>*>(boxed);
    if (list == nullptr) {
        wrongArgument(index, "a list of the parameter's type");
    }
    return list->getElements();
}

} // namespace

template <>
std::vector<unsigned char> unbox<std::vector<unsigned char>>(const core::ObjectList& arguments, size_t index)
{
    return unboxList<unsigned char>(arguments, index);
}

template <>
std::vector<int> unbox<std::vector<int>>(const core::ObjectList& arguments, size_t index)
{
    return unboxList<int>(arguments, index);
}

template <>
std::vector<double> unbox<std::vector<double>>(const core::ObjectList& arguments, size_t index)
{
    return unboxList<double>(arguments, index);
}

core::EnumValue* unboxEnum(const core::ObjectList& arguments, size_t index)
{
    base::core::Object* boxed = arguments.at(index).get();
    if (!boxed) {
        return nullptr;
    }
    auto* value = dynamic_cast<core::EnumValue*>(boxed);
    if (value == nullptr) {
        wrongArgument(index, "an enum value");
    }
    return value;
}

core::ModelObject* unboxObject(const core::ObjectList& arguments, size_t index)
{
    base::core::Object* boxed = arguments.at(index).get();
    if (!boxed) {
        return nullptr;
    }
    auto* object = dynamic_cast<core::ModelObject*>(boxed);
    if (object == nullptr) {
        wrongArgument(index, "a model object");
    }
    return object;
}

} // namespace modrix::gen
