#pragma once

#include <cstdint>
#include <vector>

#include "base/core/Object.h"
#include "base/core/String.h"
#include "modrix/io/ClassIdentifier.h"
#include "modrix/io/PropertyIdentifier.h"

namespace base::core {
class UUID;
}

namespace modrix::io {

class TypeIdentifier;

// The reading half of object serialisation; mirrors ObjectOutput.
//
// Calling order: `readObjectBegin`; while `isAtObjectEnd` is false,
// `readPropertyBegin`, `readValueTypeIdentifier`, the value (read by the
// identifier's type or skipped with its `skipValue`), `readPropertyEnd`;
// then `readObjectEnd`. A "null" value is consumed by the type query. A list
// is `readObjectListBegin`, per item `readObjectListItemTypeIdentifier` and
// the item, until `isAtObjectListEnd`, then `readObjectListEnd`. A map is
// `readMapBegin`, per entry `readMapKey` and one object until `isAtMapEnd`,
// then `readMapEnd`.
//
// One thread at a time. Running out of input raises the stream's
// EOSException; malformed input a SerializationException. After any exception
// the reader's position is undefined and it must be dropped.
class ObjectInput : public base::core::Object {
public:
    virtual void close() = 0;
    // True for the compact binary form, false for JSON.
    virtual bool isBinary() const = 0;
    // The type of the value of the property just begun (a shared instance).
    virtual const TypeIdentifier* readValueTypeIdentifier() = 0;

    virtual int8_t readByte() = 0;
    virtual int16_t readInt16() = 0;
    virtual int32_t readInt32() = 0;
    virtual int64_t readInt64() = 0;
    virtual bool readBool() = 0;
    virtual float readFloat() = 0;
    virtual double readDouble() = 0;
    virtual base::core::String readString() = 0;
    // The write index of an earlier object of the same tree.
    virtual uint32_t readObjectReference() = 0;
    virtual base::core::String readExternalObjectReference() = 0;
    virtual base::core::UUID readUUID() = 0;
    // Starts an object; a part of the identifier the form does not carry is 0
    // or the empty String.
    virtual ClassIdentifier readObjectBegin() = 0;
    virtual void readObjectEnd() = 0;
    virtual void readMapBegin() = 0;
    virtual void readMapEnd() = 0;
    virtual base::core::String readMapKey() = 0;
    virtual bool isAtMapEnd() = 0;
    virtual bool isAtObjectEnd() = 0;
    // Called only while `isAtObjectEnd` is false.
    virtual PropertyIdentifier readPropertyBegin() = 0;
    virtual void readPropertyEnd() = 0;
    virtual void readObjectListBegin() = 0;
    virtual bool isAtObjectListEnd() = 0;
    virtual const TypeIdentifier* readObjectListItemTypeIdentifier() = 0;
    virtual void readObjectListEnd() = 0;
    // The array reads append to the caller's vector; they never clear it.
    virtual void readByteArray(std::vector<uint8_t>& values) = 0;
    virtual void readInt16Array(std::vector<int16_t>& values) = 0;
    virtual void readInt32Array(std::vector<int32_t>& values) = 0;
    virtual void readInt64Array(std::vector<int64_t>& values) = 0;
    virtual void readFloatArray(std::vector<float>& values) = 0;
    virtual void readDoubleArray(std::vector<double>& values) = 0;
    virtual void readStringArray(std::vector<base::core::String>& values) = 0;
    virtual void readBoolArray(std::vector<bool>& values) = 0;
};

} // namespace modrix::io
