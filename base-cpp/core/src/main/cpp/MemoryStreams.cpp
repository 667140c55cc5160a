#include <algorithm>
#include <cstring>

#include "base/core/Exception.h"
#include "base/core/MemoryInputStream.h"
#include "base/core/MemoryOutputStream.h"
#include "base/core/String.h"
#include "base/core/VectorInputStream.h"
#include "base/core/VectorOutputStream.h"

namespace base::core {

MemoryInputStream::MemoryInputStream(const void* data, std::uint64_t length, const TextEncoding* encoding,
                                     EndianMode mode)
    : AbstractInputStream(encoding, mode), mData(static_cast<const std::uint8_t*>(data)), mLength(length)
{
}

std::size_t MemoryInputStream::read(void* buffer, std::size_t count)
{
    if (mPosition == mLength) {
        return 0;
    }
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(count, mLength - mPosition));
    std::memcpy(buffer, mData + mPosition, n);
    mPosition += n;
    return n;
}

void MemoryInputStream::skip(std::uint64_t count)
{
    if (count > mLength - mPosition) {
        throw IOException(String("Cannot skip beyond end of memory region"));
    }
    mPosition += count;
}

void MemoryInputStream::seek(std::uint64_t position)
{
    if (position > mLength) {
        throw IOException(String("Cannot seek beyond end of memory region"));
    }
    mPosition = position;
}

MemoryOutputStream::MemoryOutputStream(void* data, std::uint64_t capacity, const TextEncoding* encoding,
                                       EndianMode mode)
    : OutputStream(encoding, mode), mData(static_cast<std::uint8_t*>(data)), mCapacity(capacity)
{
}

void MemoryOutputStream::writeByte(std::uint8_t value)
{
    if (mPosition == mCapacity) {
        throw IOException(String("End of valid memory area reached"));
    }
    mData[mPosition++] = value;
}

void MemoryOutputStream::write(const void* data, std::size_t count)
{
    if (count > mCapacity - mPosition) {
        throw IOException(String("End of valid memory area reached"));
    }
    if (count > 0) {
        std::memcpy(mData + mPosition, data, count);
        mPosition += count;
    }
}

VectorInputStream::VectorInputStream(const std::vector<std::uint8_t>* vector, const TextEncoding* encoding,
                                     EndianMode mode)
    : AbstractInputStream(encoding, mode), mVector(vector)
{
}

std::size_t VectorInputStream::read(void* buffer, std::size_t count)
{
    const std::uint64_t size = mVector->size();
    if (mPosition >= size) {
        return 0;
    }
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(count, size - mPosition));
    std::memcpy(buffer, mVector->data() + mPosition, n);
    mPosition += n;
    return n;
}

VectorOutputStream::VectorOutputStream(std::vector<std::uint8_t>* vector, const TextEncoding* encoding,
                                       EndianMode mode)
    : OutputStream(encoding, mode), mVector(vector)
{
}

void VectorOutputStream::writeByte(std::uint8_t value)
{
    mVector->push_back(value);
}

void VectorOutputStream::write(const void* data, std::size_t count)
{
    if (count == 0) {
        return;
    }
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    mVector->insert(mVector->end(), bytes, bytes + count);
}

} // namespace base::core
