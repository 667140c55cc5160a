// How attribute values travel: per attribute kind, the stored form's type
// identifier, reading one value with the limits checked, and writing it.
// The kind is found once per definition and kept in it.

#include <cmath>
#include <type_traits>
#include <utility>

#include "../IllegalState.h"
#include "ObjectTreeRead.h"
#include "PropertyOwner.h"
#include "base/core/StringBuilder.h"
#include "base/core/UUID.h"
#include "modrix/core/ArrayAttributeDefinition.h"
#include "modrix/core/AttributeValueExceptions.h"
#include "modrix/core/BoolAttributeDefinition.h"
#include "modrix/core/ClassDefinition.h"
#include "modrix/core/DoubleAttributeDefinition.h"
#include "modrix/core/EnumAttributeDefinition.h"
#include "modrix/core/EnumDefinition.h"
#include "modrix/core/EnumValue.h"
#include "modrix/core/FloatAttributeDefinition.h"
#include "modrix/core/Int32AttributeDefinition.h"
#include "modrix/core/Int64AttributeDefinition.h"
#include "modrix/core/StringAttributeDefinition.h"
#include "modrix/core/UUIDAttributeDefinition.h"
#include "modrix/core/UnknownEnumValueException.h"
#include "modrix/io/ObjectInput.h"
#include "modrix/io/ObjectOutput.h"
#include "modrix/io/TypeIdentifier.h"

namespace modrix::core {

using base::core::String;
using detail::ownerClassName;
using base::core::StringBuilder;
using modrix::io::ObjectInput;
using modrix::io::ObjectOutput;
using modrix::io::TypeIdentifier;
namespace types = modrix::io::types;

namespace {

// Ties one attribute kind to its stored form. The functions cast the property without a check, so
// a codec may be used only with a property for which findCodec chose it.
struct ValueCodec {
    // The shared instance's address is taken, not its value: the codecs are
    // made before `main` in an order of their own.
    const TypeIdentifier* const* type;
    // `stored` is the form the value has in the input, which need not be the codec's own `type`.
    // The functions read through it and leave the conversion to the attribute's kind to that
    // identifier.
    void (*read)(PropertyDefinition* property, ObjectInput& input, const TypeIdentifier* stored, ModelObject* object);
    void (*write)(PropertyDefinition* property, ModelObject* object, ObjectOutput& output);
};

// The stored identifier does the reading and T only picks the result wanted from it. The branch is
// chosen at compile time, and a T that is none of the first three types ends up as double.
template <class T>
T readNumber(const TypeIdentifier* stored, ObjectInput& input)
{
    if constexpr (std::is_same_v<T, int32_t>) {
        return stored->readAsInt32(input);
    } else if constexpr (std::is_same_v<T, int64_t>) {
        return stored->readAsInt64(input);
    } else if constexpr (std::is_same_v<T, float>) {
        return stored->readAsFloat(input);
    } else {
        return stored->readAsDouble(input);
    }
}

// Unlike reading, writing has no stored identifier to follow: T alone decides the form, which has
// to agree with the identifier numberType gives for the same definition.
template <class T>
void writeNumber(ObjectOutput& output, T value)
{
    if constexpr (std::is_same_v<T, int32_t>) {
        output.writeInt32(value);
    } else if constexpr (std::is_same_v<T, int64_t>) {
        output.writeInt64(value);
    } else if constexpr (std::is_same_v<T, float>) {
        output.writeFloat(value);
    } else {
        output.writeDouble(value);
    }
}

// One body for the four number kinds. The definition supplies the value type T and the box type of
// its limits; ValueBox is the matching box for a rejected value, needed because the exception
// takes its numbers as objects.
template <class Definition>
struct NumberCodec {
    using T = typename Definition::ValueTypeOf;
    using Box = typename Definition::LimitBoxOf;
    using ValueBox = std::conditional_t<
        std::is_same_v<T, int32_t>, base::core::Int32,
        std::conditional_t<std::is_same_v<T, int64_t>, base::core::Int64,
                           std::conditional_t<std::is_same_v<T, float>, base::core::Float, base::core::Double>>>;

    static void read(PropertyDefinition* property, ObjectInput& input, const TypeIdentifier* stored, ModelObject* object)
    {
        store(static_cast<Definition*>(property), object, readNumber<T>(stored, input));
    }

    // Used by stream reading and by the storeReadAttribute overloads alike, so both keep the same
    // limits. The value is stored only after the check, so a rejected one leaves the object as it
    // was.
    static void store(Definition* definition, ModelObject* object, const T value)
    {
        PropertyDefinition* property = definition;
        Box* minimum = definition->getMinimum();
        Box* maximum = definition->getMaximum();
        // A null limit means that side is open. It is passed as false together with a zero that
        // merely fills the argument: value 5 with minimum 1 and no maximum gives the arguments (5,
        // true, 1, false, 0).
        if (detail::outsideReadLimits(value, minimum != nullptr, minimum ? Definition::limitValue(minimum) : T{},
                                      maximum != nullptr, maximum ? Definition::limitValue(maximum) : T{})) {
            // Boxed only on failure, so an accepted value needs no allocation here. The smart
            // pointer owns the box while the exception is being built.
            base::core::SmartPtr<ValueBox> boxed(new ValueBox(value));
            throw ValueOutOfRangeException(property, boxed.get(), minimum, maximum);
        }
        definition->storeValue(object, value);
    }

    static void write(PropertyDefinition* property, ModelObject* object, ObjectOutput& output)
    {
        // The limits are not consulted on writing; a value outside them is written as it is and
        // rejected when read back.
        writeNumber<T>(output, static_cast<Definition*>(property)->getValue(object));
    }
};

// These overloads map a definition class to its identifier by argument type alone. The pointer
// passed is null and must not be dereferenced.
const TypeIdentifier* const* numberType(const Int32AttributeDefinition*) { return &types::int32Type; }
const TypeIdentifier* const* numberType(const Int64AttributeDefinition*) { return &types::int64Type; }
const TypeIdentifier* const* numberType(const FloatAttributeDefinition*) { return &types::floatType; }
const TypeIdentifier* const* numberType(const DoubleAttributeDefinition*) { return &types::doubleType; }

// One codec object exists per definition class. It has static storage, so its address can be kept
// in the definition for the whole run.
template <class Definition>
const ValueCodec numberCodec{numberType(static_cast<const Definition*>(nullptr)), &NumberCodec<Definition>::read,
                             &NumberCodec<Definition>::write};

const ValueCodec boolCodec{
    &types::boolType,
    [](PropertyDefinition* p, ObjectInput& in, const TypeIdentifier* stored, ModelObject* o) {
        // A bool has no limits to check, so the value goes straight to storeValue.
        static_cast<BoolAttributeDefinition*>(p)->storeValue(o, stored->readAsBool(in));
    },
    [](PropertyDefinition* p, ModelObject* o, ObjectOutput& out) {
        out.writeBool(static_cast<BoolAttributeDefinition*>(p)->getValue(o));
    }};

const ValueCodec stringCodec{
    &types::stringType,
    [](PropertyDefinition* p, ObjectInput& in, const TypeIdentifier* stored, ModelObject* o) {
        // Goes through storeReadAttribute and not straight to storeValue, so that the length
        // limits also hold for text from a stream.
        detail::storeReadAttribute(static_cast<StringAttributeDefinition*>(p), o, stored->readAsString(in));
    },
    [](PropertyDefinition* p, ModelObject* o, ObjectOutput& out) {
        out.writeString(static_cast<StringAttributeDefinition*>(p)->getValue(o));
    }};

const ValueCodec uuidCodec{
    &types::uuidType,
    [](PropertyDefinition* p, ObjectInput& in, const TypeIdentifier* stored, ModelObject* o) {
        static_cast<UUIDAttributeDefinition*>(p)->storeValue(o, stored->readAsUUID(in));
    },
    [](PropertyDefinition* p, ModelObject* o, ObjectOutput& out) {
        out.writeUUID(static_cast<UUIDAttributeDefinition*>(p)->getValue(o));
    }};

// An enum value travels as its number, not as its name or position. The numbers must therefore
// stay the same for data already written, while the order of the values may change.
const ValueCodec enumCodec{
    &types::int32Type,
    [](PropertyDefinition* p, ObjectInput& in, const TypeIdentifier* stored, ModelObject* o) {
        auto* definition = static_cast<EnumAttributeDefinition*>(p);
        // An attribute holding no value at all was written as null (JSON).
        if (stored == types::nullObjectType) {
            definition->storeValue(o, nullptr);
            return;
        }
        // The null case has to be handled before this point, since a null is not a number to look
        // up. With values numbered 1 and 5, an input of 5 stores the second, while 3 matches
        // nothing and throws instead of falling back to some value.
        const int32_t number = stored->readAsInt32(in);
        for (const auto& value : definition->getEnumDefinition()->getValues()) {
            if (value->getNumber() == number) {
                definition->storeValue(o, value->getValue());
                return;
            }
        }
        throw UnknownEnumValueException(p, number);
    },
    [](PropertyDefinition* p, ModelObject* o, ObjectOutput& out) {
        EnumValue* value = static_cast<EnumAttributeDefinition*>(p)->getValue(o);
        // Read back as any number, an attribute without a value would take one
        // (a reset stores the first of the list); JSON keeps it empty. The
        // compact form stays a number, as its peers expect.
        if (value == nullptr && !out.isBinary()) {
            out.writeNull();
            return;
        }
        // In the binary form 0 thus stands both for no value and for a value numbered 0; the
        // reader looks it up like any other number.
        out.writeInt32(value ? value->getNumber() : 0);
    }};

// Reads into and writes from the array inside the object through getValueReference, so no
// storeValue call takes place. ReadAs and Write have to belong to the same element type as
// Identifier, or the written data will not match the announced form.
#define MODRIX_ARRAY_CODEC(Name, Definition, Identifier, ReadAs, Write)                                               \
    const ValueCodec Name{                                                                                             \
        &types::Identifier,                                                                                            \
        [](PropertyDefinition* p, ObjectInput& in, const TypeIdentifier* stored, ModelObject* o) {                     \
            stored->ReadAs(in, static_cast<Definition*>(p)->getValueReference(o));                                     \
        },                                                                                                             \
        [](PropertyDefinition* p, ModelObject* o, ObjectOutput& out) {                                                 \
            out.Write(static_cast<Definition*>(p)->getValueReference(o));                                              \
        }};

// The element types of the array definitions and of the stream interfaces
// are the same in size and sign; the casts only name them alike.
MODRIX_ARRAY_CODEC(byteArrayCodec, ByteArrayAttributeDefinition, byteArrayType, readAsByteArray, writeByteArray)
MODRIX_ARRAY_CODEC(boolArrayCodec, BoolArrayAttributeDefinition, boolArrayType, readAsBoolArray, writeBoolArray)
MODRIX_ARRAY_CODEC(int16ArrayCodec, Int16ArrayAttributeDefinition, int16ArrayType, readAsInt16Array, writeInt16Array)
MODRIX_ARRAY_CODEC(int32ArrayCodec, Int32ArrayAttributeDefinition, int32ArrayType, readAsInt32Array, writeInt32Array)
MODRIX_ARRAY_CODEC(floatArrayCodec, FloatArrayAttributeDefinition, floatArrayType, readAsFloatArray, writeFloatArray)
MODRIX_ARRAY_CODEC(doubleArrayCodec, DoubleArrayAttributeDefinition, doubleArrayType, readAsDoubleArray,
                   writeDoubleArray)
MODRIX_ARRAY_CODEC(stringArrayCodec, StringArrayAttributeDefinition, stringArrayType, readAsStringArray,
                   writeStringArray)

#undef MODRIX_ARRAY_CODEC

// The int64 array's elements are `long long`, the stream's `int64_t`: the
// same 64 bits under another name on this platform.
const ValueCodec int64ArrayCodec{
    &types::int64ArrayType,
    [](PropertyDefinition* p, ObjectInput& in, const TypeIdentifier* stored, ModelObject* o) {
        auto& values = static_cast<Int64ArrayAttributeDefinition*>(p)->getValueReference(o);
        // A reference to a vector of one element type cannot bind to a vector of the other, even
        // at equal width, so the data passes through a copy in both directions.
        std::vector<int64_t> read;
        stored->readAsInt64Array(in, read);
        // Elements are added behind those already present: an array holding 1 and 2 that reads 3
        // ends up as 1, 2, 3. An empty input changes nothing.
        values.insert(values.end(), read.begin(), read.end());
    },
    [](PropertyDefinition* p, ModelObject* o, ObjectOutput& out) {
        const auto& values = static_cast<Int64ArrayAttributeDefinition*>(p)->getValueReference(o);
        out.writeInt64Array(std::vector<int64_t>(values.begin(), values.end()));
    }};

// Tests the kinds in turn with dynamic_cast, so a class derived from one of these definitions gets
// the codec of its kind. That can take sixteen casts, which is why callers keep the result. Null
// means the kind has no stored form, which the caller reports as an illegal state. A new attribute
// kind needs its own line here before its values can be read or written.
const ValueCodec* findCodec(PropertyDefinition* property)
{
    if (dynamic_cast<Int32AttributeDefinition*>(property)) return &numberCodec<Int32AttributeDefinition>;
    if (dynamic_cast<Int64AttributeDefinition*>(property)) return &numberCodec<Int64AttributeDefinition>;
    if (dynamic_cast<FloatAttributeDefinition*>(property)) return &numberCodec<FloatAttributeDefinition>;
    if (dynamic_cast<DoubleAttributeDefinition*>(property)) return &numberCodec<DoubleAttributeDefinition>;
    if (dynamic_cast<BoolAttributeDefinition*>(property)) return &boolCodec;
    if (dynamic_cast<StringAttributeDefinition*>(property)) return &stringCodec;
    if (dynamic_cast<UUIDAttributeDefinition*>(property)) return &uuidCodec;
    if (dynamic_cast<EnumAttributeDefinition*>(property)) return &enumCodec;
    if (dynamic_cast<ByteArrayAttributeDefinition*>(property)) return &byteArrayCodec;
    if (dynamic_cast<BoolArrayAttributeDefinition*>(property)) return &boolArrayCodec;
    if (dynamic_cast<Int16ArrayAttributeDefinition*>(property)) return &int16ArrayCodec;
    if (dynamic_cast<Int32ArrayAttributeDefinition*>(property)) return &int32ArrayCodec;
    if (dynamic_cast<Int64ArrayAttributeDefinition*>(property)) return &int64ArrayCodec;
    if (dynamic_cast<FloatArrayAttributeDefinition*>(property)) return &floatArrayCodec;
    if (dynamic_cast<DoubleArrayAttributeDefinition*>(property)) return &doubleArrayCodec;
    if (dynamic_cast<StringArrayAttributeDefinition*>(property)) return &stringArrayCodec;
    return nullptr;
}

void appendLimit(StringBuilder& text, base::core::Number* limit, const char* none)
{
    if (limit) {
        text << limit->toString();
    } else {
        text << none;
    }
}

} // namespace

namespace detail {

// The overloads for numbers serve code that already holds a decoded value: it is stored under the
// same limits as one read from a stream, and ValueOutOfRangeException is thrown if it lies
// outside.
void storeReadAttribute(Int32AttributeDefinition* attribute, ModelObject* object, int32_t value)
{
    NumberCodec<Int32AttributeDefinition>::store(attribute, object, value);
}

void storeReadAttribute(Int64AttributeDefinition* attribute, ModelObject* object, int64_t value)
{
    NumberCodec<Int64AttributeDefinition>::store(attribute, object, value);
}

void storeReadAttribute(FloatAttributeDefinition* attribute, ModelObject* object, float value)
{
    NumberCodec<FloatAttributeDefinition>::store(attribute, object, value);
}

void storeReadAttribute(DoubleAttributeDefinition* attribute, ModelObject* object, double value)
{
    NumberCodec<DoubleAttributeDefinition>::store(attribute, object, value);
}

namespace {

// Both bounds are inclusive. With a minimum of 2 and a maximum of 4, lengths 2 to 4 pass, 1 throws
// StringTooShortException and 5 throws StringTooLongException.
void checkReadLength(StringAttributeDefinition* attribute, const String& text)
{
    // Converted to the unsigned type of the limits, so the comparisons do not mix signed and
    // unsigned values.
    const auto length = static_cast<uint64_t>(text.length());
    if (length < attribute->getMinimumLength()) {
        throw StringTooShortException(attribute, text, attribute->getMinimumLength());
    }
    if (length > attribute->getMaximumLength()) {
        throw StringTooLongException(attribute, text, attribute->getMaximumLength());
    }
}

} // namespace

void storeReadAttribute(StringAttributeDefinition* attribute, ModelObject* object, const String& text)
{
    checkReadLength(attribute, text);
    attribute->storeValue(object, text);
}

void storeReadAttribute(StringAttributeDefinition* attribute, ModelObject* object, String&& text)
{
    // The check has to come before the move, because it measures the text and puts it into the
    // exception on failure. After the move the text may no longer hold its content.
    checkReadLength(attribute, text);
    attribute->storeMovedValue(object, std::move(text));
}

} // namespace detail

// Resolved on first use from any thread; every thread finds the same codec.
#define MODRIX_CODEC_OF(property)                                                                                      \
    [&]() -> const ValueCodec* {                                                                                       \
        const void* known = (property)->mValueCodec.load(std::memory_order_acquire);                                   \
        if (known == nullptr) {                                                                                        \
            known = findCodec(const_cast<PropertyDefinition*>(property));                                              \
            if (known == nullptr) {                                                                                    \
                MODRIX_ILLEGAL_STATE("The property " << (property)->getName() << " has no stored form");             \
            }                                                                                                          \
            (property)->mValueCodec.store(known, std::memory_order_release);                                           \
        }                                                                                                              \
        return static_cast<const ValueCodec*>(known);                                                                  \
    }()

const TypeIdentifier* PropertyDefinition::getTypeIdentifier() const
{
    // The codec holds the address of the shared identifier pointer, and only this dereference
    // reads it, so the identifiers must be initialised by the time of the call. On first use two
    // threads may both search for the codec; they store the same address, so the second store
    // changes nothing.
    return *MODRIX_CODEC_OF(this)->type;
}

void PropertyDefinition::readValue(ObjectInput& input, ReadOptions*, ReadInfo&, const TypeIdentifier* type,
                                   ModelObject* object)
{
    // `type` is the form found in the input and is handed on as the codec's `stored`; it may
    // differ from what getTypeIdentifier returns. The options and the read information play no
    // part for plain values.
    MODRIX_CODEC_OF(this)->read(this, input, type, object);
}

void PropertyDefinition::writeValue(ModelObject* object, const WriteOptions*, ObjectOutput& output, WriteInfo&)
{
    // Uses the same codec as getTypeIdentifier, so the value has the form announced there, except
    // for an enum attribute without a value, which becomes null in a non-binary output.
    MODRIX_CODEC_OF(this)->write(this, object, output);
}

#undef MODRIX_CODEC_OF

// The value must not be null, as its text goes into the message, while either limit may be. The
// lambda builds the message before the base class is initialised and leaves room for the choice in
// appendLimit. A minimum of 1 without a maximum ends the text with "in the range 1...no maximum."
ValueOutOfRangeException::ValueOutOfRangeException(PropertyDefinition* attribute, base::core::Number* value,
                                                   base::core::Number* minimum, base::core::Number* maximum)
    : PropertyException(
          [&] {
              StringBuilder text;
              text << "Invalid value " << value->toString() << " for attribute " << attribute->getName()
                   << " in class " << ownerClassName(attribute) << ":\nExpected a value in the range ";
              appendLimit(text, minimum, "no minimum");
              text << "...";
              appendLimit(text, maximum, "no maximum");
              text << ".";
              return text.toString();
          }(),
          attribute),
      mValue(value)
{
}

// Carries the rejected text both in the message and in mValue, so a handler need not parse the
// message. The text "a" under a minimum of 2 is reported as "a" in quotes, expected with at least
// 2 characters.
StringTooShortException::StringTooShortException(PropertyDefinition* attribute, const String& value,
                                                 uint64_t minimumLength)
    : PropertyException((StringBuilder() << "Invalid string value \"" << value << "\" for attribute "
                                         << attribute->getName() << " in class " << ownerClassName(attribute)
                                         << ":\nExpected a string with at least "
                                         << String(std::to_string(minimumLength)) << " characters")
                            .toString(),
                        attribute),
      mValue(value)
{
}

// Quotes the whole rejected text, however long it is. A text of exactly the maximum length does
// not lead here, since checkReadLength lets it pass.
StringTooLongException::StringTooLongException(PropertyDefinition* attribute, const String& value,
                                               uint64_t maximumLength)
    : PropertyException((StringBuilder() << "Invalid string value \"" << value << "\" for attribute "
                                         << attribute->getName() << " in class " << ownerClassName(attribute)
                                         << ":\nExpected a string with a maximum of "
                                         << String(std::to_string(maximumLength)) << " characters")
                            .toString(),
                        attribute),
      mValue(value)
{
}

} // namespace modrix::core
