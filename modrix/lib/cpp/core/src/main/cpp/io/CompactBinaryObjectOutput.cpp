/*
 * Encodes values as the byte stream that CompactBinaryObjectInput reads back: big-endian numbers,
 * markers or class ids ahead of objects, and counts ahead of arrays. No nesting is tracked, so the
 * caller must write in the order the reader expects; an object has no end bytes, as the reader
 * knows its properties from the model. For a plain vector stream, bytes are appended to its vector
 * directly; otherwise they go through the stream. A DirectRun writes through pointers into spare
 * room at the vector's end, which must be trimmed before anything else appends.
 */
#include "modrix/core/CompactBinaryObjectOutput.h"

#include <algorithm>
#include <bit>
#include <typeinfo>

#include "base/core/UUID.h"
#include "base/core/VectorOutputStream.h"

namespace modrix::core {

namespace {

// Values are assembled most significant byte first and handed to the stream
// in one write each: the bytes are those of one writeByte per byte, without
// a call per byte.
template <std::size_t size, class Bits>
void storeBigEndian(uint8_t* out, Bits bits)
{
    for (std::size_t i = 0; i < size; ++i) {
        // For size 4 the shifts are 24, 16, 8 and 0, so 0x12345678 becomes 12 34 56 78 whatever
        // the host's byte order.
        out[i] = static_cast<uint8_t>(bits >> (8 * (size - 1 - i)));
    }
}

// Writes the elements of an array in chunks of one write each.
template <std::size_t size, class Values, class ToBits, class Write>
void writeBigEndianArray(const Values& values, ToBits toBits, Write write)
{
    // A chunk is 256 bytes for the element sizes used here, 2, 4 and 8. A hundred 4-byte values
    // give one write of 64 values and one of 36; an empty array gives none.
    constexpr std::size_t chunkElements = 256 / size;
    uint8_t chunk[chunkElements * size];
    std::size_t filled = 0;
    for (const auto& value : values) {
        storeBigEndian<size>(chunk + filled * size, toBits(value));
        if (++filled == chunkElements) {
            write(chunk, sizeof chunk);
            filled = 0;
        }
    }
    if (filled != 0) {
        write(chunk, filled * size);
    }
}

bool isAscii(const base::core::String& text)
{
    for (int i = 0, length = text.length(); i < length; ++i) {
        if (static_cast<uint32_t>(text.charAt(i)) >= 0x80) {
            return false;
        }
    }
    return true;
}

void appendTo(std::vector<uint8_t>& vector, const void* bytes, std::size_t count)
{
    const auto* first = static_cast<const uint8_t*>(bytes);
    // The source must not lie inside the vector itself, since insert may move its storage.
    vector.insert(vector.end(), first, first + count);
}

} // namespace

template <std::size_t size, class Bits>
void CompactBinaryObjectOutput::writeBigEndian(Bits bits)
{
    uint8_t bytes[size];
    storeBigEndian<size>(bytes, bits);
    if (mVector != nullptr) {
        appendTo(*mVector, bytes, size);
    } else {
        mStream->write(bytes, size);
    }
}

void CompactBinaryObjectOutput::writeBytes(const void* bytes, std::size_t count)
{
    // An empty vector's data pointer may be null, so it is kept from the stream's write.
    if (count == 0) {
        return;
    }
    if (mVector != nullptr) {
        appendTo(*mVector, bytes, count);
    } else {
        mStream->write(bytes, count);
    }
}

CompactBinaryObjectOutput::CompactBinaryObjectOutput(base::core::OutputStream* stream) : mStream(stream)
{
    // Only the exact class: a subclass may change what a write does.
    if (stream != nullptr && typeid(*stream) == typeid(base::core::VectorOutputStream)) {
        mVector = static_cast<base::core::VectorOutputStream*>(stream)->getVector();
        // Sampled once for the string header in putString, so the stream's byte order must be set
        // before this object is built.
        mVectorEndianMode = stream->getEndianMode();
    }
}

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
    writeBigEndian<1>(static_cast<uint8_t>(value));
}

void CompactBinaryObjectOutput::writeInt16(int16_t value)
{
    writeBigEndian<2>(static_cast<uint16_t>(value));
}

void CompactBinaryObjectOutput::writeInt32(int32_t value)
{
    writeBigEndian<4>(static_cast<uint32_t>(value));
}

void CompactBinaryObjectOutput::writeInt64(int64_t value)
{
    writeBigEndian<8>(static_cast<uint64_t>(value));
}

void CompactBinaryObjectOutput::writeBool(bool value)
{
    writeBigEndian<1>(uint8_t{value ? uint8_t{1} : uint8_t{0}});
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
    putString(value);
}

void CompactBinaryObjectOutput::putString(const base::core::String& value)
{
    // The plain vector stream's own form of an ASCII String: its length in the
    // stream's byte order, then one byte per code point.
    if (mVector == nullptr || !isAscii(value)) {
        mStream->writeString(value);
        return;
    }
    // With the top bit clear, the header also tells the reader that the body is ASCII. A length of
    // 5 is stored as 05 00 00 00 in little-endian mode and as 00 00 00 05 otherwise.
    const auto length = static_cast<uint32_t>(value.length());
    uint8_t chunk[256];
    if (mVectorEndianMode == base::core::LittleEndian) {
        for (std::size_t i = 0; i < 4; ++i) {
            chunk[i] = static_cast<uint8_t>(length >> (8 * i));
        }
    } else {
        storeBigEndian<4>(chunk, length);
    }
    // The header takes the first 4 of 256 bytes, so 300 characters go out as 256 bytes and then
    // 48. With exactly 252 characters the last call gets a count of 0 and does nothing.
    std::size_t filled = 4;
    for (uint32_t i = 0; i < length; ++i) {
        chunk[filled++] = static_cast<uint8_t>(value.charAt(static_cast<int>(i)));
        if (filled == sizeof chunk) {
            writeBytes(chunk, filled);
            filled = 0;
        }
    }
    writeBytes(chunk, filled);
}

void CompactBinaryObjectOutput::writeObjectReference(uint32_t writeIndex)
{
    // The bytes equal two 32-bit writes, marker first. The index is unsigned, so widening it
    // cannot disturb the marker's half.
    writeBigEndian<8>((uint64_t{MARKER_REFERENCE} << 32) | writeIndex);
}

void CompactBinaryObjectOutput::writeExternalObjectReference(const base::core::String& reference)
{
    writeInt32(MARKER_EXTERNAL_REFERENCE);
    putString(reference);
}

void CompactBinaryObjectOutput::writeUUID(const base::core::UUID& value)
{
    const auto& bytes = value.getBytes();
    writeBytes(bytes.data(), bytes.size());
}

void CompactBinaryObjectOutput::writeObjectBegin(uint32_t classId, const base::core::String& qualifiedClassName)
{
    // Zero means that the class has no id, so its name is sent instead. Other ids must not equal a
    // marker, because the reader tests for markers before it treats the value as an id.
    if (classId != 0) {
        writeInt32(static_cast<int32_t>(classId));
    } else {
        writeInt32(MARKER_CLASS_BY_NAME);
        putString(qualifiedClassName);
    }
}

void CompactBinaryObjectOutput::writeNull()
{
    writeInt32(MARKER_NULL);
}

void CompactBinaryObjectOutput::writeCount(std::size_t count)
{
    // The stored count has 32 bits, so an array must have fewer than 2^32 elements.
    writeBigEndian<4>(static_cast<uint32_t>(count));
}

void CompactBinaryObjectOutput::writeByteArray(const std::vector<uint8_t>& values)
{
    writeCount(values.size());
    writeBytes(values.data(), values.size());
}

void CompactBinaryObjectOutput::writeInt16Array(const std::vector<int16_t>& values)
{
    writeCount(values.size());
    writeBigEndianArray<2>(values, [](int16_t value) { return static_cast<uint16_t>(value); },
                           [this](const void* bytes, std::size_t count) { writeBytes(bytes, count); });
}

void CompactBinaryObjectOutput::writeInt32Array(const std::vector<int32_t>& values)
{
    writeCount(values.size());
    writeBigEndianArray<4>(values, [](int32_t value) { return static_cast<uint32_t>(value); },
                           [this](const void* bytes, std::size_t count) { writeBytes(bytes, count); });
}

void CompactBinaryObjectOutput::writeInt64Array(const std::vector<int64_t>& values)
{
    writeCount(values.size());
    writeBigEndianArray<8>(values, [](int64_t value) { return static_cast<uint64_t>(value); },
                           [this](const void* bytes, std::size_t count) { writeBytes(bytes, count); });
}

void CompactBinaryObjectOutput::writeFloatArray(const std::vector<float>& values)
{
    writeCount(values.size());
    writeBigEndianArray<4>(values, [](float value) { return std::bit_cast<uint32_t>(value); },
                           [this](const void* bytes, std::size_t count) { writeBytes(bytes, count); });
}

void CompactBinaryObjectOutput::writeDoubleArray(const std::vector<double>& values)
{
    writeCount(values.size());
    writeBigEndianArray<8>(values, [](double value) { return std::bit_cast<uint64_t>(value); },
                           [this](const void* bytes, std::size_t count) { writeBytes(bytes, count); });
}

void CompactBinaryObjectOutput::writeStringArray(const std::vector<base::core::String>& values)
{
    writeCount(values.size());
    for (const base::core::String& value : values) {
        putString(value);
    }
}

void CompactBinaryObjectOutput::writeBoolArray(const std::vector<bool>& values)
{
    // The count and the first packed bytes go out in one write.
    uint8_t chunk[256];
    storeBigEndian<4>(chunk, static_cast<uint32_t>(values.size()));
    std::size_t filled = 4;
    uint8_t byte = 0;
    std::size_t i = 0;
    for (; i < values.size(); ++i) {
        if (values[i]) {
            // The first value takes the top bit: true, false, true ends as 0xA0, with the unused
            // low bits zero.
            byte |= static_cast<uint8_t>(0x80u >> (i % 8));
        }
        if (i % 8 == 7) {
            chunk[filled++] = byte;
            byte = 0;
            if (filled == sizeof chunk) {
                writeBytes(chunk, filled);
                filled = 0;
            }
        }
    }
    // Here i holds the total, so 10 values leave two in a partial byte. There is room for it
    // because a full chunk is written out at once.
    if (i % 8 != 0) {
        chunk[filled++] = byte;
    }
    writeBytes(chunk, filled);
}

CompactBinaryObjectOutput::DirectRun::DirectRun(CompactBinaryObjectOutput& output)
    : mOutput(output), mVector(*output.mVector)
{
    open();
}

void CompactBinaryObjectOutput::DirectRun::open()
{
    // While the run is open the vector's size includes unwritten spare bytes, so the real end is
    // mCursor, and other appends must wait until close trims the rest.
    const std::size_t used = mVector.size();
    mVector.resize(used + 1024);
    mCursor = mVector.data() + used;
    mLimit = mVector.data() + mVector.size();
}

void CompactBinaryObjectOutput::DirectRun::close() noexcept
{
    if (mCursor == nullptr) {
        return; // closed by `outside` when its operation threw
    }
    // Shrinking never allocates.
    mVector.resize(static_cast<std::size_t>(mCursor - mVector.data()));
    mCursor = mLimit = nullptr;
}

void CompactBinaryObjectOutput::DirectRun::grow(std::size_t count)
{
    // The used size is taken first because the resize may move the storage and leave both pointers
    // dangling. For a small count, 100 used bytes grow by 1024, 5000 by 5000 and a million by
    // 65536.
    const auto used = static_cast<std::size_t>(mCursor - mVector.data());
    // Spare bytes are zeroed by the resize, so they grow with the output
    // only up to a bound; the vector's own growth keeps the appends amortised.
    mVector.resize(used + std::max(count, std::clamp<std::size_t>(used, 1024, 65536)));
    mCursor = mVector.data() + used;
    mLimit = mVector.data() + mVector.size();
}

void CompactBinaryObjectOutput::DirectRun::putWideString(const base::core::String& value)
{
    // The stream appends at the vector's end, which during a run lies past the spare bytes, so the
    // call has to go through outside.
    outside([&] { mOutput.mStream->writeString(value); });
}

void CompactBinaryObjectOutput::writeObjectListEnd()
{
    writeInt32(MARKER_LIST_END);
}

void CompactBinaryObjectOutput::writeMapKey(const base::core::String& key)
{
    // The 1 says that another entry follows; writeMapEnd puts 0 in the same place, so an empty map
    // is a single zero byte.
    writeBigEndian<1>(uint8_t{1});
    putString(key);
}

void CompactBinaryObjectOutput::writeMapEnd()
{
    writeBigEndian<1>(uint8_t{0});
}

} // namespace modrix::core
