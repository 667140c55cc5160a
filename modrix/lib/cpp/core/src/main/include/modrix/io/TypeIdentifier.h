#pragma once

#include <cstdint>
#include <vector>

#include "base/core/String.h"

namespace base::core {
class UUID;
}

namespace modrix::io {

class ObjectInput;

// The named type of a value in a stream, with the operations that read one
// value of that type and deliver it in another.
//
// Exactly 23 shared instances exist, one per subclass, made before `main` and
// kept to process exit; code compares identifiers by identity. Each
// read-and-convert operation reads one value of the identifier's own type
// from the input; the base class refuses every conversion with
// CannotConvertTypeException (this type, the asked-for type). Immutable;
// usable from any thread (the input is the caller's).
class TypeIdentifier {
public:
    explicit TypeIdentifier(const char* name);
    TypeIdentifier(const TypeIdentifier&) = delete;
    TypeIdentifier& operator=(const TypeIdentifier&) = delete;
    virtual ~TypeIdentifier();

    // Reads one value of this type and drops it.
    virtual void skipValue(ObjectInput& input) const = 0;

    virtual int32_t readAsInt32(ObjectInput& input) const;
    virtual int64_t readAsInt64(ObjectInput& input) const;
    virtual float readAsFloat(ObjectInput& input) const;
    virtual double readAsDouble(ObjectInput& input) const;
    virtual base::core::String readAsString(ObjectInput& input) const;
    virtual uint32_t readAsObjectReference(ObjectInput& input) const;
    virtual base::core::String readAsExternalObjectReference(ObjectInput& input) const;
    virtual bool readAsBool(ObjectInput& input) const;
    // The array forms append to `values`.
    virtual void readAsBoolArray(ObjectInput& input, std::vector<bool>& values) const;
    virtual void readAsByteArray(ObjectInput& input, std::vector<uint8_t>& values) const;
    virtual void readAsInt16Array(ObjectInput& input, std::vector<int16_t>& values) const;
    virtual void readAsInt32Array(ObjectInput& input, std::vector<int32_t>& values) const;
    virtual void readAsInt64Array(ObjectInput& input, std::vector<int64_t>& values) const;
    virtual void readAsFloatArray(ObjectInput& input, std::vector<float>& values) const;
    virtual void readAsDoubleArray(ObjectInput& input, std::vector<double>& values) const;
    virtual void readAsStringArray(ObjectInput& input, std::vector<base::core::String>& values) const;
    virtual base::core::UUID readAsUUID(ObjectInput& input) const;

    // Any thread.
    const base::core::String& getName() const noexcept { return mName; }

    // Any thread. The shared instance of that exact name, or null.
    static const TypeIdentifier* forName(const base::core::String& name);
    // Any thread. The 23 shared instances in table order.
    static const std::vector<const TypeIdentifier*>& all();

protected:
    // Throws CannotConvertTypeException (this, `to`).
    [[noreturn]] void cannotConvertTo(const TypeIdentifier& to) const;

private:
    base::core::String mName;
};

// The 23 identifier classes (defined with their instances).
class ByteTypeIdentifier;
class Int16TypeIdentifier;
class Int32TypeIdentifier;
class Int64TypeIdentifier;
class BoolTypeIdentifier;
class FloatTypeIdentifier;
class DoubleTypeIdentifier;
class StringTypeIdentifier;
class UUIDTypeIdentifier;
class ObjectTypeIdentifier;
class ObjectReferenceTypeIdentifier;
class ExternalObjectReferenceTypeIdentifier;
class NullObjectTypeIdentifier;
class ObjectListTypeIdentifier;
class ByteArrayTypeIdentifier;
class Int16ArrayTypeIdentifier;
class Int32ArrayTypeIdentifier;
class Int64ArrayTypeIdentifier;
class FloatArrayTypeIdentifier;
class DoubleArrayTypeIdentifier;
class StringArrayTypeIdentifier;
class BoolArrayTypeIdentifier;
class StringToObjectMapTypeIdentifier;

// The shared instances, by the type they stand for.
namespace types {
extern const TypeIdentifier* const byteType;
extern const TypeIdentifier* const int16Type;
extern const TypeIdentifier* const int32Type;
extern const TypeIdentifier* const int64Type;
extern const TypeIdentifier* const boolType;
extern const TypeIdentifier* const floatType;
extern const TypeIdentifier* const doubleType;
extern const TypeIdentifier* const stringType;
extern const TypeIdentifier* const uuidType;
extern const TypeIdentifier* const objectType;
extern const TypeIdentifier* const objectReferenceType;
extern const TypeIdentifier* const externalObjectReferenceType;
extern const TypeIdentifier* const nullObjectType;
extern const TypeIdentifier* const objectListType;
extern const TypeIdentifier* const byteArrayType;
extern const TypeIdentifier* const int16ArrayType;
extern const TypeIdentifier* const int32ArrayType;
extern const TypeIdentifier* const int64ArrayType;
extern const TypeIdentifier* const floatArrayType;
extern const TypeIdentifier* const doubleArrayType;
extern const TypeIdentifier* const stringArrayType;
extern const TypeIdentifier* const boolArrayType;
extern const TypeIdentifier* const stringToObjectMapType;
} // namespace types

} // namespace modrix::io
