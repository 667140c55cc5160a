#pragma once

#include "base/core/OutputStream.h"
#include "base/core/SmartPtr.h"
#include "modrix/io/ObjectOutput.h"

namespace modrix::core {

// The writer of the compact binary form: positional, big-endian, no property
// names or ids. Every number goes out most significant byte first whatever
// the stream's byte order, assembled here and handed to the stream's `write`
// once per value (arrays in chunks): the bytes one `writeByte` per byte would
// give, without a call per byte. On a plain VectorOutputStream the writer
// appends to its vector itself, Strings included (the same bytes the stream
// would append). Strings otherwise use the
// stream's `writeString`. An object is its class id (or marker 4 and the
// qualified name), then its property values; markers 0 null, 1 reference,
// 2 external reference, 3 list end. Keeps no state: each call writes at once.
class CompactBinaryObjectOutput : public modrix::io::ObjectOutput {
public:
    // Holds `stream`.
    explicit CompactBinaryObjectOutput(base::core::OutputStream* stream);
    ~CompactBinaryObjectOutput() override;

    static constexpr int32_t MARKER_NULL = 0;
    static constexpr int32_t MARKER_REFERENCE = 1;
    static constexpr int32_t MARKER_EXTERNAL_REFERENCE = 2;
    static constexpr int32_t MARKER_LIST_END = 3;
    static constexpr int32_t MARKER_CLASS_BY_NAME = 4;

    void close() override;
    void flush() override;
    bool isBinary() const override { return true; }

    void writeByte(int8_t value) override;
    void writeInt16(int16_t value) override;
    void writeInt32(int32_t value) override;
    void writeInt64(int64_t value) override;
    void writeBool(bool value) override;
    void writeFloat(float value) override;
    void writeDouble(double value) override;
    void writeString(const base::core::String& value) override;
    void writeObjectReference(uint32_t writeIndex) override;
    void writeExternalObjectReference(const base::core::String& reference) override;
    void writeUUID(const base::core::UUID& value) override;
    void writeObjectBegin(uint32_t classId, const base::core::String& qualifiedClassName) override;
    void writeObjectEnd() override {}
    void writeNull() override;
    void writePropertyBegin(const base::core::String&, int32_t) override {}
    void writePropertyEnd() override {}
    void writeByteArray(const std::vector<uint8_t>& values) override;
    void writeInt16Array(const std::vector<int16_t>& values) override;
    void writeInt32Array(const std::vector<int32_t>& values) override;
    void writeInt64Array(const std::vector<int64_t>& values) override;
    void writeFloatArray(const std::vector<float>& values) override;
    void writeDoubleArray(const std::vector<double>& values) override;
    void writeStringArray(const std::vector<base::core::String>& values) override;
    void writeBoolArray(const std::vector<bool>& values) override;
    void writeObjectListBegin() override {}
    void writeObjectListEnd() override;
    void writeMapBegin() override {}
    void writeMapKey(const base::core::String& key) override;
    void writeMapEnd() override;

    base::core::OutputStream* getStream() const noexcept { return mStream.get(); }

private:
    void writeCount(std::size_t count);
    template <std::size_t size, class Bits>
    void writeBigEndian(Bits bits);
    void writeBytes(const void* bytes, std::size_t count);
    void putString(const base::core::String& value);

    base::core::SmartPtr<base::core::OutputStream> mStream;
    // The vector of a plain VectorOutputStream (not a subclass), else null.
    std::vector<uint8_t>* mVector = nullptr;
    base::core::EndianMode mVectorEndianMode = base::core::BigEndian;
};

} // namespace modrix::core
