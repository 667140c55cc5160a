#include "modrix/core/CompactBinaryObjectOutput.h"

#include <bit>

#include "base/core/UUID.h"

namespace modrix::core {

CompactBinaryObjectOutput::CompactBinaryObjectOutput(base::core::OutputStream* stream) : mStream(stream) {}

CompactBinaryObjectOutput::~CompactBinaryObjectOutput() = default;

void CompactBinaryObjectOutput::close()
{
    mStream->close();
}

void CompactBinaryObjectOutput::flush()
{
    mStream->flush();
}

void CompactBinaryObjectOutput::writeByte(int8_t value)
{
    mStream->writeByte(static_cast<uint8_t>(value));
}

void CompactBinaryObjectOutput::writeInt16(int16_t value)
{
    const auto bits = static_cast<uint16_t>(value);
    mStream->writeByte(static_cast<uint8_t>(bits >> 8));
    mStream->writeByte(static_cast<uint8_t>(bits));
}

void CompactBinaryObjectOutput::writeInt32(int32_t value)
{
    const auto bits = static_cast<uint32_t>(value);
    mStream->writeByte(static_cast<uint8_t>(bits >> 24));
    mStream->writeByte(static_cast<uint8_t>(bits >> 16));
    mStream->writeByte(static_cast<uint8_t>(bits >> 8));
    mStream->writeByte(static_cast<uint8_t>(bits));
}

void CompactBinaryObjectOutput::writeInt64(int64_t value)
{
    const auto bits = static_cast<uint64_t>(value);
    for (int shift = 56; shift >= 0; shift -= 8) {
        mStream->writeByte(static_cast<uint8_t>(bits >> shift));
    }
}

void CompactBinaryObjectOutput::writeBool(bool value)
{
    mStream->writeByte(value ? 1 : 0);
}

void CompactBinaryObjectOutput::writeFloat(float value)
{
    writeInt32(std::bit_cast<int32_t>(value));
}

void CompactBinaryObjectOutput::writeDouble(double value)
{
    writeInt64(std::bit_cast<int64_t>(value));
}

void CompactBinaryObjectOutput::writeString(const base::core::String& value)
{
    mStream->writeString(value);
}

void CompactBinaryObjectOutput::writeObjectReference(uint32_t writeIndex)
{
    writeInt32(MARKER_REFERENCE);
    writeInt32(static_cast<int32_t>(writeIndex));
}

void CompactBinaryObjectOutput::writeExternalObjectReference(const base::core::String& reference)
{
    writeInt32(MARKER_EXTERNAL_REFERENCE);
    mStream->writeString(reference);
}

void CompactBinaryObjectOutput::writeUUID(const base::core::UUID& value)
{
    for (uint8_t byte : value.getBytes()) {
        mStream->writeByte(byte);
    }
}

void CompactBinaryObjectOutput::writeObjectBegin(uint32_t classId, const base::core::String& qualifiedClassName)
{
    if (classId != 0) {
        writeInt32(static_cast<int32_t>(classId));
    } else {
        writeInt32(MARKER_CLASS_BY_NAME);
        mStream->writeString(qualifiedClassName);
    }
}

void CompactBinaryObjectOutput::writeNull()
{
    writeInt32(MARKER_NULL);
}

void CompactBinaryObjectOutput::writeCount(std::size_t count)
{
    writeInt32(static_cast<int32_t>(static_cast<uint32_t>(count)));
}

void CompactBinaryObjectOutput::writeByteArray(const std::vector<uint8_t>& values)
{
    writeCount(values.size());
    for (uint8_t value : values) {
        mStream->writeByte(value);
    }
}

void CompactBinaryObjectOutput::writeInt16Array(const std::vector<int16_t>& values)
{
    writeCount(values.size());
    for (int16_t value : values) {
        writeInt16(value);
    }
}

void CompactBinaryObjectOutput::writeInt32Array(const std::vector<int32_t>& values)
{
    writeCount(values.size());
    for (int32_t value : values) {
        writeInt32(value);
    }
}

void CompactBinaryObjectOutput::writeInt64Array(const std::vector<int64_t>& values)
{
    writeCount(values.size());
    for (int64_t value : values) {
        writeInt64(value);
    }
}

void CompactBinaryObjectOutput::writeFloatArray(const std::vector<float>& values)
{
    writeCount(values.size());
    for (float value : values) {
        writeFloat(value);
    }
}

void CompactBinaryObjectOutput::writeDoubleArray(const std::vector<double>& values)
{
    writeCount(values.size());
    for (double value : values) {
        writeDouble(value);
    }
}

void CompactBinaryObjectOutput::writeStringArray(const std::vector<base::core::String>& values)
{
    writeCount(values.size());
    for (const base::core::String& value : values) {
        mStream->writeString(value);
    }
}

void CompactBinaryObjectOutput::writeBoolArray(const std::vector<bool>& values)
{
    writeCount(values.size());
    uint8_t byte = 0;
    std::size_t i = 0;
    for (; i < values.size(); ++i) {
        if (values[i]) {
            byte |= static_cast<uint8_t>(0x80u >> (i % 8));
        }
        if (i % 8 == 7) {
            mStream->writeByte(byte);
            byte = 0;
        }
    }
    if (i % 8 != 0) {
        mStream->writeByte(byte);
    }
}

void CompactBinaryObjectOutput::writeObjectListEnd()
{
    writeInt32(MARKER_LIST_END);
}

void CompactBinaryObjectOutput::writeMapKey(const base::core::String& key)
{
    mStream->writeByte(1);
    mStream->writeString(key);
}

void CompactBinaryObjectOutput::writeMapEnd()
{
    mStream->writeByte(0);
}

} // namespace modrix::core
