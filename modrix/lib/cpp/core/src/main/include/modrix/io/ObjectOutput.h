#pragma once

#include <cstdint>
#include <vector>

#include "base/core/Object.h"
#include "base/core/String.h"

namespace base::core {
class UUID;
}

namespace modrix::io {

// The writing half of object serialisation: typed values, objects, lists and
// maps in the calling order below, in one concrete form (compact binary or
// JSON).
//
// Calling order: a tree is one object. An object is `writeObjectBegin`, then
// per property `writePropertyBegin`, exactly one value, `writePropertyEnd`,
// then `writeObjectEnd`. A value is a scalar, String, UUID or array write, an
// object, `writeNull`, an object reference, an external reference, an object
// list (`writeObjectListBegin`, items, `writeObjectListEnd`) or a map
// (`writeMapBegin`, per entry `writeMapKey` and one object, `writeMapEnd`).
//
// One thread at a time. Operations raise what the underlying stream raises;
// after an exception the writer must be dropped.
class ObjectOutput : public base::core::Object {
public:
    // Close or flush the underlying stream.
    virtual void close() = 0;
    virtual void flush() = 0;
    // True for the compact binary form, false for JSON.
    virtual bool isBinary() const = 0;

    virtual void writeByte(int8_t value) = 0;
    virtual void writeInt16(int16_t value) = 0;
    virtual void writeInt32(int32_t value) = 0;
    virtual void writeInt64(int64_t value) = 0;
    virtual void writeBool(bool value) = 0;
    virtual void writeFloat(float value) = 0;
    virtual void writeDouble(double value) = 0;
    virtual void writeString(const base::core::String& value) = 0;
    // An object begun earlier in the same write; indexes count from 1.
    virtual void writeObjectReference(uint32_t writeIndex) = 0;
    // The reference text of an object outside the written tree.
    virtual void writeExternalObjectReference(const base::core::String& reference) = 0;
    virtual void writeUUID(const base::core::UUID& value) = 0;
    // Class id 0 means the class is known by its qualified name only.
    virtual void writeObjectBegin(uint32_t classId, const base::core::String& qualifiedClassName) = 0;
    virtual void writeObjectEnd() = 0;
    virtual void writeNull() = 0;
    virtual void writePropertyBegin(const base::core::String& name, int32_t memberId) = 0;
    virtual void writePropertyEnd() = 0;
    virtual void writeByteArray(const std::vector<uint8_t>& values) = 0;
    virtual void writeInt16Array(const std::vector<int16_t>& values) = 0;
    virtual void writeInt32Array(const std::vector<int32_t>& values) = 0;
    virtual void writeInt64Array(const std::vector<int64_t>& values) = 0;
    virtual void writeFloatArray(const std::vector<float>& values) = 0;
    virtual void writeDoubleArray(const std::vector<double>& values) = 0;
    virtual void writeStringArray(const std::vector<base::core::String>& values) = 0;
    virtual void writeBoolArray(const std::vector<bool>& values) = 0;
    virtual void writeObjectListBegin() = 0;
    virtual void writeObjectListEnd() = 0;
    virtual void writeMapBegin() = 0;
    // The next entry's key; exactly one object follows.
    virtual void writeMapKey(const base::core::String& key) = 0;
    virtual void writeMapEnd() = 0;
};

} // namespace modrix::io
