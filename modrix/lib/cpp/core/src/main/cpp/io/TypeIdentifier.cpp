/*
 * Gives each kind of value in the input one object that knows how to step over such a value and
 * which C++ types it can be read as. A reader takes the identifier from the input and then calls
 * one readAs method on it: an override calls the matching ObjectInput method and converts, while a
 * conversion without an override ends in the base class's exception. Container kinds skip
 * themselves by asking the identifiers of their contents. The identifiers live in one block built
 * once and shared through the pointers in types and the list in all(), so callers can compare them
 * by address.
 */
#include "modrix/io/TypeIdentifier.h"

#include <cstdio>
#include <cstring>
#include <limits>

#include "base/core/Exception.h"
#include "base/core/StringBuilder.h"
#include "base/core/UUID.h"
#include "modrix/io/CannotConvertTypeException.h"
#include "modrix/io/InvalidUUIDException.h"
#include "modrix/io/ObjectInput.h"

namespace modrix::io {

TypeIdentifier::TypeIdentifier(const char* name) : mName(name) {}

TypeIdentifier::~TypeIdentifier() = default;

// Throws on every path, which is why the value-returning defaults below have no return statement.
// This identifier is reported as the source type and `to` as the wanted one.
void TypeIdentifier::cannotConvertTo(const TypeIdentifier& to) const
{
    throw CannotConvertTypeException(this, &to);
}

// The defaults refuse without touching the input, so the value is still unread when the exception
// leaves. A subclass overrides just the conversions it supports; a new readAs method needs a
// default here in the same style.
int32_t TypeIdentifier::readAsInt32(ObjectInput&) const { cannotConvertTo(*types::int32Type); }
int64_t TypeIdentifier::readAsInt64(ObjectInput&) const { cannotConvertTo(*types::int64Type); }
float TypeIdentifier::readAsFloat(ObjectInput&) const { cannotConvertTo(*types::floatType); }
double TypeIdentifier::readAsDouble(ObjectInput&) const { cannotConvertTo(*types::doubleType); }
base::core::String TypeIdentifier::readAsString(ObjectInput&) const { cannotConvertTo(*types::stringType); }
uint32_t TypeIdentifier::readAsObjectReference(ObjectInput&) const { cannotConvertTo(*types::objectReferenceType); }
base::core::String TypeIdentifier::readAsExternalObjectReference(ObjectInput&) const
{
    cannotConvertTo(*types::externalObjectReferenceType);
}
bool TypeIdentifier::readAsBool(ObjectInput&) const { cannotConvertTo(*types::boolType); }
void TypeIdentifier::readAsBoolArray(ObjectInput&, std::vector<bool>&) const { cannotConvertTo(*types::boolArrayType); }
void TypeIdentifier::readAsByteArray(ObjectInput&, std::vector<uint8_t>&) const
{
    cannotConvertTo(*types::byteArrayType);
}
void TypeIdentifier::readAsInt16Array(ObjectInput&, std::vector<int16_t>&) const
{
    cannotConvertTo(*types::int16ArrayType);
}
void TypeIdentifier::readAsInt32Array(ObjectInput&, std::vector<int32_t>&) const
{
    cannotConvertTo(*types::int32ArrayType);
}
void TypeIdentifier::readAsInt64Array(ObjectInput&, std::vector<int64_t>&) const
{
    cannotConvertTo(*types::int64ArrayType);
}
void TypeIdentifier::readAsFloatArray(ObjectInput&, std::vector<float>&) const
{
    cannotConvertTo(*types::floatArrayType);
}
void TypeIdentifier::readAsDoubleArray(ObjectInput&, std::vector<double>&) const
{
    cannotConvertTo(*types::doubleArrayType);
}
void TypeIdentifier::readAsStringArray(ObjectInput&, std::vector<base::core::String>&) const
{
    cannotConvertTo(*types::stringArrayType);
}
base::core::UUID TypeIdentifier::readAsUUID(ObjectInput&) const { cannotConvertTo(*types::uuidType); }

namespace {

// "%g", and ".0" when the text has no point: 3 reads back as "3.0", one
// million as "1e+06.0".
base::core::String formatReal(double value)
{
    // "%g" keeps six significant digits, so 64 characters are ample: 1234567 becomes
    // "1.23457e+06", which already has a point and is left as it is.
    char text[64];
    std::snprintf(text, sizeof text, "%g", value);
    if (std::strchr(text, '.') == nullptr) {
        // The last argument limits the characters appended, not the total size; the 1 taken off
        // leaves room for the terminator. For "3" it is 64 - 1 - 1 = 62.
        std::strncat(text, ".0", sizeof text - std::strlen(text) - 1);
    }
    return base::core::String(text);
}

// Integers of up to 32 bits: every numeric conversion but the text.
template <class T, T (ObjectInput::*Read)()>
class SmallIntegerTypeIdentifier : public TypeIdentifier {
public:
    using TypeIdentifier::TypeIdentifier;
    // Skipping is a read whose result is dropped, so it moves the input exactly as far as the
    // conversions below do.
    void skipValue(ObjectInput& input) const override { (input.*Read)(); }
    int32_t readAsInt32(ObjectInput& input) const override { return (input.*Read)(); }
    int64_t readAsInt64(ObjectInput& input) const override { return (input.*Read)(); }
    // A float holds 24 significant bits, so larger 32-bit values are rounded without an exception:
    // 16777217 becomes 16777216. The conversion to double below is exact for these types.
    float readAsFloat(ObjectInput& input) const override { return static_cast<float>((input.*Read)()); }
    double readAsDouble(ObjectInput& input) const override { return static_cast<double>((input.*Read)()); }
};

} // namespace

// A single byte is signed, from -128 to 127, and keeps its sign when widened; the elements of a
// byte array are handed out as uint8_t instead.
class ByteTypeIdentifier final : public SmallIntegerTypeIdentifier<int8_t, &ObjectInput::readByte> {
public:
    ByteTypeIdentifier() : SmallIntegerTypeIdentifier("byte") {}
};

class Int16TypeIdentifier final : public SmallIntegerTypeIdentifier<int16_t, &ObjectInput::readInt16> {
public:
    Int16TypeIdentifier() : SmallIntegerTypeIdentifier("int16") {}
};

class Int32TypeIdentifier final : public SmallIntegerTypeIdentifier<int32_t, &ObjectInput::readInt32> {
public:
    Int32TypeIdentifier() : SmallIntegerTypeIdentifier("int32") {}
};

// Not built on the small-integer template because reading it as int32 can fail and needs a range
// check.
class Int64TypeIdentifier final : public TypeIdentifier {
public:
    Int64TypeIdentifier() : TypeIdentifier("int64") {}
    void skipValue(ObjectInput& input) const override { input.readInt64(); }
    int32_t readAsInt32(ObjectInput& input) const override
    {
        const int64_t value = input.readInt64();
        // The comparison is made in 64 bits, before the cast could cut anything off: 2147483647
        // passes, 2147483648 is refused. The value has already been consumed by then, so after
        // this exception the input stands behind it, unlike after a default refusal.
        if (value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max()) {
            cannotConvertTo(*types::int32Type);
        }
        return static_cast<int32_t>(value);
    }
    int64_t readAsInt64(ObjectInput& input) const override { return input.readInt64(); }
    // Neither this nor the double conversion checks for lost digits. A double has 53 significant
    // bits, so 9007199254740993 comes back as 9007199254740992.
    float readAsFloat(ObjectInput& input) const override { return static_cast<float>(input.readInt64()); }
    double readAsDouble(ObjectInput& input) const override { return static_cast<double>(input.readInt64()); }
};

// Converts outward to numbers and text, but not the other way round: no other identifier overrides
// readAsBool, so an int32 holding 1 is refused as a bool.
class BoolTypeIdentifier final : public TypeIdentifier {
public:
    BoolTypeIdentifier() : TypeIdentifier("bool") {}
    void skipValue(ObjectInput& input) const override { input.readBool(); }
    int32_t readAsInt32(ObjectInput& input) const override { return input.readBool() ? 1 : 0; }
    int64_t readAsInt64(ObjectInput& input) const override { return input.readBool() ? 1 : 0; }
    float readAsFloat(ObjectInput& input) const override { return input.readBool() ? 1.0f : 0.0f; }
    double readAsDouble(ObjectInput& input) const override { return input.readBool() ? 1.0 : 0.0; }
    base::core::String readAsString(ObjectInput& input) const override
    {
        return base::core::String(input.readBool() ? "true" : "false");
    }
    bool readAsBool(ObjectInput& input) const override { return input.readBool(); }
};

// Has no integer conversions, so even a float holding 3.0 is refused when an int32 or int64 is
// asked for.
class FloatTypeIdentifier final : public TypeIdentifier {
public:
    FloatTypeIdentifier() : TypeIdentifier("float") {}
    void skipValue(ObjectInput& input) const override { input.readFloat(); }
    float readAsFloat(ObjectInput& input) const override { return input.readFloat(); }
    // Widening is exact, which makes the float's own rounding visible: a stored 0.1f arrives as
    // about 0.100000001490116. The text form rounds to six digits and gives "0.1" again.
    double readAsDouble(ObjectInput& input) const override { return input.readFloat(); }
    base::core::String readAsString(ObjectInput& input) const override { return formatReal(input.readFloat()); }
};

class DoubleTypeIdentifier final : public TypeIdentifier {
public:
    DoubleTypeIdentifier() : TypeIdentifier("double") {}
    void skipValue(ObjectInput& input) const override { input.readDouble(); }
    // Digits a float cannot hold are rounded away without an exception: 16777217.0 becomes
    // 16777216.0f.
    float readAsFloat(ObjectInput& input) const override { return static_cast<float>(input.readDouble()); }
    double readAsDouble(ObjectInput& input) const override { return input.readDouble(); }
    base::core::String readAsString(ObjectInput& input) const override { return formatReal(input.readDouble()); }
};

// Text is not parsed into numbers or bools: "12" asked for as an int32 is refused by the default.
// A UUID is the one other type it can become.
class StringTypeIdentifier final : public TypeIdentifier {
public:
    StringTypeIdentifier() : TypeIdentifier("string") {}
    void skipValue(ObjectInput& input) const override { input.readString(); }
    base::core::String readAsString(ObjectInput& input) const override { return input.readString(); }
    base::core::UUID readAsUUID(ObjectInput& input) const override
    {
        // Read outside the try block, so a failure of the input itself keeps its own exception
        // type, and the text is still at hand for the handler.
        const base::core::String text = input.readString();
        try {
            return base::core::UUID::parse(text);
        } catch (const base::core::Exception&) {
            // Turns the parser's exception into a SerializationException that carries the rejected
            // text, so callers handle it like other bad input.
            throw InvalidUUIDException(text);
        }
    }
};

// The conversion between text and UUID goes one way: a string can be read as a UUID, but a UUID
// asked for as a string is refused.
class UUIDTypeIdentifier final : public TypeIdentifier {
public:
    UUIDTypeIdentifier() : TypeIdentifier("UUID") {}
    void skipValue(ObjectInput& input) const override { input.readUUID(); }
    base::core::UUID readAsUUID(ObjectInput& input) const override { return input.readUUID(); }
};

// Skips a whole object without building it. There is no ReadInfo here, so the skipped objects are
// not entered in one by this code.
class ObjectTypeIdentifier final : public TypeIdentifier {
public:
    ObjectTypeIdentifier() : TypeIdentifier("object") {}
    void skipValue(ObjectInput& input) const override
    {
        input.readObjectBegin();
        while (!input.isAtObjectEnd()) {
            input.readPropertyBegin();
            // The virtual call lets each value skip itself, whatever its kind. If property a holds
            // an object whose property b is an int32, the outer loop meets objectType for a, the
            // same loop runs inside for b, and then the outer one closes a. Recursion is as deep
            // as the nesting, and each begin must be matched by its end before the next property
            // starts.
            input.readValueTypeIdentifier()->skipValue(input);
            input.readPropertyEnd();
        }
        input.readObjectEnd();
    }
};

// Yields just the number; turning it into an object is left to the caller, as readOne does through
// ReadInfo::findObject.
class ObjectReferenceTypeIdentifier final : public TypeIdentifier {
public:
    ObjectReferenceTypeIdentifier() : TypeIdentifier("object_ref") {}
    void skipValue(ObjectInput& input) const override { input.readObjectReference(); }
    uint32_t readAsObjectReference(ObjectInput& input) const override { return input.readObjectReference(); }
};

// Yields the reference as text, to be resolved by the caller. It does not count as a string:
// readAsString on it is refused.
class ExternalObjectReferenceTypeIdentifier final : public TypeIdentifier {
public:
    ExternalObjectReferenceTypeIdentifier() : TypeIdentifier("ext_object_ref") {}
    void skipValue(ObjectInput& input) const override { input.readExternalObjectReference(); }
    base::core::String readAsExternalObjectReference(ObjectInput& input) const override
    {
        return input.readExternalObjectReference();
    }
};

class NullObjectTypeIdentifier final : public TypeIdentifier {
public:
    NullObjectTypeIdentifier() : TypeIdentifier("null") {}
    // The identifier alone says everything about a null, so there is nothing to consume; a read
    // here would eat into whatever follows.
    void skipValue(ObjectInput&) const override {}
};

// Skips a list item by item. It offers no readAs conversion; relationships compare against this
// identifier and walk the list themselves.
class ObjectListTypeIdentifier final : public TypeIdentifier {
public:
    ObjectListTypeIdentifier() : TypeIdentifier("object_list") {}
    void skipValue(ObjectInput& input) const override
    {
        input.readObjectListBegin();
        while (!input.isAtObjectListEnd()) {
            // Each item brings its own identifier, so a list mixing objects, references and nulls
            // is skipped correctly, and an empty one goes straight from begin to end.
            input.readObjectListItemTypeIdentifier()->skipValue(input);
        }
        input.readObjectListEnd();
    }
};

class StringToObjectMapTypeIdentifier final : public TypeIdentifier {
public:
    StringToObjectMapTypeIdentifier() : TypeIdentifier("map<string,object>") {}
    void skipValue(ObjectInput& input) const override
    {
        input.readMapBegin();
        while (!input.isAtMapEnd()) {
            input.readMapKey();
            // Unlike list items, map values have no identifier read before them: after the key the
            // value is taken to be an object. Asking the input for an identifier here would
            // misread the object's own beginning.
            types::objectType->skipValue(input);
        }
        input.readMapEnd();
    }
};

// Defines one array identifier per use. Skipping reads the whole array into a temporary vector, so
// it costs as much memory as a real read. Arrays convert to their own element type alone: an
// int16[] asked for as an int32 array is refused, although a single int16 widens. Element must
// agree with the vector types of both Read and ReadAs, or the override does not compile.
#define MODRIX_IO_ARRAY_TYPE_IDENTIFIER(Class, Name, Element, Read, ReadAs)                                            \
    class Class final : public TypeIdentifier {                                                                        \
    public:                                                                                                            \
        Class() : TypeIdentifier(Name) {}                                                                              \
        void skipValue(ObjectInput& input) const override                                                              \
        {                                                                                                              \
            std::vector<Element> values;                                                                               \
            input.Read(values);                                                                                        \
        }                                                                                                              \
        void ReadAs(ObjectInput& input, std::vector<Element>& values) const override { input.Read(values); }          \
    };

MODRIX_IO_ARRAY_TYPE_IDENTIFIER(ByteArrayTypeIdentifier, "byte[]", uint8_t, readByteArray, readAsByteArray)
MODRIX_IO_ARRAY_TYPE_IDENTIFIER(Int16ArrayTypeIdentifier, "int16[]", int16_t, readInt16Array, readAsInt16Array)
MODRIX_IO_ARRAY_TYPE_IDENTIFIER(Int32ArrayTypeIdentifier, "int32[]", int32_t, readInt32Array, readAsInt32Array)
MODRIX_IO_ARRAY_TYPE_IDENTIFIER(Int64ArrayTypeIdentifier, "int64[]", int64_t, readInt64Array, readAsInt64Array)
MODRIX_IO_ARRAY_TYPE_IDENTIFIER(FloatArrayTypeIdentifier, "float[]", float, readFloatArray, readAsFloatArray)
MODRIX_IO_ARRAY_TYPE_IDENTIFIER(DoubleArrayTypeIdentifier, "double[]", double, readDoubleArray, readAsDoubleArray)
MODRIX_IO_ARRAY_TYPE_IDENTIFIER(StringArrayTypeIdentifier, "string[]", base::core::String, readStringArray,
                                readAsStringArray)
MODRIX_IO_ARRAY_TYPE_IDENTIFIER(BoolArrayTypeIdentifier, "bool[]", bool, readBoolArray, readAsBoolArray)

#undef MODRIX_IO_ARRAY_TYPE_IDENTIFIER

namespace {

// Made in table order before `main`; never destroyed, so objects released
// during exit may still compare against them.
struct Instances {
    // One object per kind, and the sole one of its class made here, which is what makes comparison
    // by address valid. The members stand in the same order as the entries of all(); a new kind
    // needs a member here, a pointer in types and an entry there.
    ByteTypeIdentifier byteId;
    Int16TypeIdentifier int16Id;
    Int32TypeIdentifier int32Id;
    Int64TypeIdentifier int64Id;
    BoolTypeIdentifier boolId;
    FloatTypeIdentifier floatId;
    DoubleTypeIdentifier doubleId;
    StringTypeIdentifier stringId;
    UUIDTypeIdentifier uuidId;
    ObjectTypeIdentifier objectId;
    ObjectReferenceTypeIdentifier objectReferenceId;
    ExternalObjectReferenceTypeIdentifier externalObjectReferenceId;
    NullObjectTypeIdentifier nullObjectId;
    ObjectListTypeIdentifier objectListId;
    ByteArrayTypeIdentifier byteArrayId;
    Int16ArrayTypeIdentifier int16ArrayId;
    Int32ArrayTypeIdentifier int32ArrayId;
    Int64ArrayTypeIdentifier int64ArrayId;
    FloatArrayTypeIdentifier floatArrayId;
    DoubleArrayTypeIdentifier doubleArrayId;
    StringArrayTypeIdentifier stringArrayId;
    BoolArrayTypeIdentifier boolArrayId;
    StringToObjectMapTypeIdentifier stringToObjectMapId;
};

// Storage with constant address, constructed in place on first use (and
// before `main` through the initialiser below).
alignas(Instances) unsigned char gStorage[sizeof(Instances)];

Instances& instances()
{
    // The static is a pointer, so the language runs no destructor for the block at exit, while its
    // initialiser still runs exactly once even if several threads arrive together. Other files'
    // initialisers may call this before this file's own have run.
    static Instances* const made = new (gStorage) Instances();
    return *made;
}

// The comma expression calls instances() for its effect and stores true; the flag's value is not
// used.
[[maybe_unused]] const bool gMadeAtStartUp = (instances(), true);

Instances& storage() { return instances(); }

} // namespace

namespace types {
// These pointers are filled during this file's dynamic initialisation and are null before it. Code
// that runs earlier, in another file's static initialiser, can still get identifiers from all() or
// forName(), which build the block on demand. Both routes give the same addresses.
const TypeIdentifier* const byteType = &storage().byteId;
const TypeIdentifier* const int16Type = &storage().int16Id;
const TypeIdentifier* const int32Type = &storage().int32Id;
const TypeIdentifier* const int64Type = &storage().int64Id;
const TypeIdentifier* const boolType = &storage().boolId;
const TypeIdentifier* const floatType = &storage().floatId;
const TypeIdentifier* const doubleType = &storage().doubleId;
const TypeIdentifier* const stringType = &storage().stringId;
const TypeIdentifier* const uuidType = &storage().uuidId;
const TypeIdentifier* const objectType = &storage().objectId;
const TypeIdentifier* const objectReferenceType = &storage().objectReferenceId;
const TypeIdentifier* const externalObjectReferenceType = &storage().externalObjectReferenceId;
const TypeIdentifier* const nullObjectType = &storage().nullObjectId;
const TypeIdentifier* const objectListType = &storage().objectListId;
const TypeIdentifier* const byteArrayType = &storage().byteArrayId;
const TypeIdentifier* const int16ArrayType = &storage().int16ArrayId;
const TypeIdentifier* const int32ArrayType = &storage().int32ArrayId;
const TypeIdentifier* const int64ArrayType = &storage().int64ArrayId;
const TypeIdentifier* const floatArrayType = &storage().floatArrayId;
const TypeIdentifier* const doubleArrayType = &storage().doubleArrayId;
const TypeIdentifier* const stringArrayType = &storage().stringArrayId;
const TypeIdentifier* const boolArrayType = &storage().boolArrayId;
const TypeIdentifier* const stringToObjectMapType = &storage().stringToObjectMapId;
} // namespace types

const std::vector<const TypeIdentifier*>& TypeIdentifier::all()
{
    Instances& i = instances();
    // Built on the first call and then shared. A kind left out of this list cannot be found by
    // forName(), even if it has a pointer in types.
    static const std::vector<const TypeIdentifier*> list{
        &i.byteId,         &i.int16Id,         &i.int32Id,         &i.int64Id,        &i.boolId,
        &i.floatId,        &i.doubleId,        &i.stringId,        &i.uuidId,         &i.objectId,
        &i.objectReferenceId, &i.externalObjectReferenceId, &i.nullObjectId, &i.objectListId, &i.byteArrayId,
        &i.int16ArrayId,   &i.int32ArrayId,    &i.int64ArrayId,    &i.floatArrayId,   &i.doubleArrayId,
        &i.stringArrayId,  &i.boolArrayId,     &i.stringToObjectMapId,
    };
    return list;
}

const TypeIdentifier* TypeIdentifier::forName(const base::core::String& name)
{
    // Goes through the list in order and stops at the first equal name: "int32" is found at the
    // third entry. An unknown name gives null rather than an exception, so the caller has to check
    // before using the result.
    for (const TypeIdentifier* identifier : all()) {
        if (identifier->getName() == name) {
            return identifier;
        }
    }
    return nullptr;
}

// Neither pointer may be null, since both names go into the message: a string asked for as an
// int32 gives "Cannot convert a value from type string to type int32." The pointers are kept as
// they are, which works for identifiers from the block above because it is never destroyed.
CannotConvertTypeException::CannotConvertTypeException(const TypeIdentifier* fromType, const TypeIdentifier* toType)
    : SerializationException((base::core::StringBuilder() << "Cannot convert a value from type " << fromType->getName()
                                                          << " to type " << toType->getName() << ".")
                                 .toString()),
      mFromType(fromType), mToType(toType)
{
}

// Keeps the rejected text apart from the message, so a handler need not take it out of the
// sentence. For "abc" the message is "Invalid UUID abc."
InvalidUUIDException::InvalidUUIDException(const base::core::String& text)
    : SerializationException((base::core::StringBuilder() << "Invalid UUID " << text << ".").toString()), mText(text)
{
}

} // namespace modrix::io
