/*
 * Picks the protocol value that represents a given object. createFromObject tests null first, then
 * the primitive boxes, strings, UUIDs and vectors by exact class, and last model objects and
 * enumeration values, where subclasses count too. A match copies the content into a new value made
 * through detail::newValue. Model objects are sent as their id alone, and a vector of them becomes
 * a list whose elements go through the same function again. An object that fits no case ends the
 * process with its type name in the message.
 */
#include "modrix/protocol/ProtocolValue.h"

#include <cstdlib>
#include <cxxabi.h>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "ValueMembers.h"
#include "base/core/Assertions.h"
#include "base/core/PrimitiveValue.h"
#include "base/core/StringBuilder.h"
#include "base/core/UUID.h"
#include "base/core/Value.h"
#include "base/core/Vector.h"
#include "modrix/core/EnumValue.h"
#include "modrix/core/ModelObject.h"
#include "modrix/protocol/BoolProtocolValue.h"
#include "modrix/protocol/ByteArrayProtocolValue.h"
#include "modrix/protocol/ByteProtocolValue.h"
#include "modrix/protocol/DoubleArrayProtocolValue.h"
#include "modrix/protocol/DoubleProtocolValue.h"
#include "modrix/protocol/EnumValueProtocolValue.h"
#include "modrix/protocol/FloatArrayProtocolValue.h"
#include "modrix/protocol/FloatProtocolValue.h"
#include "modrix/protocol/Int16ArrayProtocolValue.h"
#include "modrix/protocol/Int16ProtocolValue.h"
#include "modrix/protocol/Int32ArrayProtocolValue.h"
#include "modrix/protocol/Int32ProtocolValue.h"
#include "modrix/protocol/Int64ArrayProtocolValue.h"
#include "modrix/protocol/Int64ProtocolValue.h"
#include "modrix/protocol/ListProtocolValue.h"
#include "modrix/protocol/NullProtocolValue.h"
#include "modrix/protocol/PointerProtocolValue.h"
#include "modrix/protocol/StringArrayProtocolValue.h"
#include "modrix/protocol/StringProtocolValue.h"
#include "modrix/protocol/UUIDProtocolValue.h"

namespace modrix::protocol {

using base::core::SmartPtr;

namespace {

// Exactly the class `Box`, not a subclass: a subclass may carry meaning the
// protocol cannot express.
template <class Box>
Box* exactly(base::core::Object* value)
{
    // typeid looks at the object's real class, not at the pointer's, so the static_cast is sound
    // once they match. The value must not be null: typeid of a dereferenced null pointer throws.
    return typeid(*value) == typeid(Box) ? static_cast<Box*>(value) : nullptr;
}

// The result points into the boxed vector itself and is good only while that object lives. Null
// means another class; an empty vector still gives a non-null pointer.
template <class Element>
const std::vector<Element>* exactVector(base::core::Object* value)
{
    auto* vector = exactly<base::core::Vector<Element>>(value);
    return vector ? &vector->getElements() : nullptr;
}

std::string readableTypeName(const std::type_info& type)
{
    int status = 0;
    // The demangler allocates its result with malloc, so it has to be released with free and not
    // delete.
    std::unique_ptr<char, void (*)(void*)> demangled(abi::__cxa_demangle(type.name(), nullptr, nullptr, &status),
                                                     std::free);
    // Falls back to the raw type name when demangling fails.
    return status == 0 && demangled ? std::string(demangled.get()) : std::string(type.name());
}

} // namespace

// The caller names Value and the compiler deduces Number from the box, so one body serves the
// byte, 16, 32 and 64 bit integer and float kinds.
template <class Value, class Number>
SmartPtr<ProtocolValue> ProtocolValue::withValue(Number number)
{
    SmartPtr<Value> made = detail::newValue<Value>();
    made->mValue = number;
    return made;
}

SmartPtr<ProtocolValue> ProtocolValue::createFromObject(base::core::Object* value, ClientOrServer* context)
{
    using namespace base::core;

    // Has to come before the other tests, since exactly() dereferences the value.
    if (!value) {
        return detail::newValue<NullProtocolValue>();
    }
    if (auto* box = exactly<BoolObject>(value)) {
        return BoolProtocolValue::create(box->getValue());
    }
    if (auto* box = exactly<Int8>(value)) {
        return withValue<ByteProtocolValue>(box->getValue());
    }
    if (auto* box = exactly<Int16>(value)) {
        return withValue<Int16ProtocolValue>(box->getValue());
    }
    if (auto* box = exactly<Int32>(value)) {
        return withValue<Int32ProtocolValue>(box->getValue());
    }
    if (auto* box = exactly<Int64>(value)) {
        return withValue<Int64ProtocolValue>(box->getValue());
    }
    if (auto* box = exactly<Float>(value)) {
        return withValue<FloatProtocolValue>(box->getValue());
    }
    if (auto* box = exactly<Double>(value)) {
        return DoubleProtocolValue::create(box->getValue());
    }
    if (auto* box = exactly<Value<String>>(value)) {
        return StringProtocolValue::create(box->getValue());
    }
    if (auto* box = exactly<Value<UUID>>(value)) {
        return UUIDProtocolValue::create(box->getValue());
    }
    if (auto* elements = exactVector<unsigned char>(value)) {
        return ByteArrayProtocolValue::create(*elements);
    }
    if (auto* elements = exactVector<short>(value)) {
        return Int16ArrayProtocolValue::create(*elements);
    }
    if (auto* elements = exactVector<int>(value)) {
        return Int32ArrayProtocolValue::create(*elements);
    }
    if (auto* elements = exactVector<long long>(value)) {
        return Int64ArrayProtocolValue::create(*elements);
    }
    if (auto* elements = exactVector<String>(value)) {
        return StringArrayProtocolValue::create(*elements);
    }
    if (auto* elements = exactVector<float>(value)) {
        return FloatArrayProtocolValue::create(*elements);
    }
    if (auto* elements = exactVector<double>(value)) {
        return DoubleArrayProtocolValue::create(*elements);
    }
    // Matches only a vector declared with ModelObject elements. A null element becomes a
    // NullProtocolValue, so the list keeps its length and positions.
    if (auto* objects = exactVector<SmartPtr<core::ModelObject>>(value)) {
        SmartPtr<ListProtocolValue> list = ListProtocolValue::create();
        for (const SmartPtr<core::ModelObject>& element : *objects) {
            SmartPtr<ProtocolValue> converted = createFromObject(element.get(), context);
            // Inserting at the current count appends, which keeps the order of the source vector.
            list->insertIntoValues(converted.get(), list->getValuesCount());
        }
        return list;
    }
    // A dynamic_cast, because the classes of a model derive from ModelObject and all of them are
    // represented the same way.
    if (auto* object = dynamic_cast<core::ModelObject*>(value)) {
        SmartPtr<PointerProtocolValue> pointer = detail::newValue<PointerProtocolValue>();
        // The unsigned id is stored signed: 4294967295 becomes -1, and PointerProtocolValue casts
        // it back before the lookup.
        pointer->mPointerId = static_cast<int32_t>(object->getObjectId());
        return pointer;
    }
    if (auto* enumValue = dynamic_cast<core::EnumValue*>(value)) {
        // The name and number are what EnumValueProtocolValue uses to find the value again in the
        // receiver's model.
        return EnumValueProtocolValue::create(enumValue->getEnumName(), enumValue->getNumber());
    }
    StringBuilder text;
    text << "Cannot create a value object for an object of type " << readableTypeName(typeid(*value));
    abortWithPrefixedMessage("Illegal state: ", text.toString(), __FILE__, __LINE__);
}

} // namespace modrix::protocol
