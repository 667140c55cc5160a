#include <algorithm>
#include <cstring>

#include "base/core/BufferedInputStream.h"
#include "base/core/BufferedOutputStream.h"
#include "base/core/Exception.h"

namespace base::core {

BufferedInputStream::BufferedInputStream(InputStream* source, std::uint64_t capacity)
    : AbstractInputStream(source->getTextEncoding(), source->getEndianMode()),
      mSource(source),
      mBuffer(new std::uint8_t[capacity]),
      mCapacity(capacity)
{
    if (mSource->hasPosition()) {
        mBufferStart = mSource->getPosition();
    }
}

std::size_t BufferedInputStream::read(void* buffer, std::size_t count)
{
    if (mReadIndex < mValidCount) {
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(count, mValidCount - mReadIndex));
        std::memcpy(buffer, mBuffer.get() + mReadIndex, n);
        mReadIndex += n;
        return n;
    }
    mBufferStart += mValidCount;
    mReadIndex = 0;
    mValidCount = 0;
    if (count > mCapacity) {
        const std::size_t got = mSource->read(buffer, count);
        mBufferStart += got;
        return got;
    }
    mValidCount = mSource->read(mBuffer.get(), static_cast<std::size_t>(mCapacity));
    if (mValidCount == 0) {
        return 0;
    }
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(count, mValidCount));
    std::memcpy(buffer, mBuffer.get(), n);
    mReadIndex = n;
    return n;
}

void BufferedInputStream::skip(std::uint64_t count)
{
    const std::uint64_t remainder = mValidCount - mReadIndex;
    if (count <= remainder) {
        mReadIndex += count;
        return;
    }
    mSource->skip(count - remainder);
    mBufferStart += mReadIndex + count;
    mReadIndex = 0;
    mValidCount = 0;
}

std::size_t BufferedInputStream::available()
{
    return mSource->available() + static_cast<std::size_t>(mValidCount - mReadIndex);
}

bool BufferedInputStream::hasLength()
{
    return mSource->hasLength();
}

std::uint64_t BufferedInputStream::getLength()
{
    return mSource->getLength();
}

bool BufferedInputStream::canSeek()
{
    return mSource->canSeek();
}

void BufferedInputStream::seek(std::uint64_t position)
{
    if (mBufferStart <= position && position <= mBufferStart + mValidCount) {
        mReadIndex = position - mBufferStart;
        return;
    }
    mSource->seek(position);
    mReadIndex = 0;
    mValidCount = 0;
    mBufferStart = position;
}

void BufferedInputStream::close()
{
    mSource->close();
}

BufferedOutputStream::BufferedOutputStream(OutputStream* delegate, std::uint64_t capacity)
    : OutputStream(delegate->getTextEncoding(), delegate->getEndianMode()),
      mDelegate(delegate),
      mBuffer(new std::uint8_t[capacity]),
      mCapacity(capacity)
{
}

void BufferedOutputStream::write(const void* data, std::size_t count)
{
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    const std::uint64_t room = mCapacity - static_cast<std::uint64_t>(mFill);
    if (count <= room) {
        std::memcpy(mBuffer.get() + mFill, bytes, count);
        mFill += static_cast<std::int32_t>(count);
        return;
    }
    if (mFill == 0) {
        mDelegate->write(bytes, count);
        return;
    }
    // Only commit the copied head once the full buffer has gone out, so a
    // failing delegate leaves the waiting bytes as they were.
    std::memcpy(mBuffer.get() + mFill, bytes, static_cast<std::size_t>(room));
    mDelegate->write(mBuffer.get(), static_cast<std::size_t>(mCapacity));
    mFill = 0;
    const std::size_t rest = count - static_cast<std::size_t>(room);
    if (rest <= mCapacity) {
        std::memcpy(mBuffer.get(), bytes + room, rest);
        mFill = static_cast<std::int32_t>(rest);
    } else {
        mDelegate->write(bytes + room, rest);
    }
}

void BufferedOutputStream::flush()
{
    if (mFill > 0) {
        mDelegate->write(mBuffer.get(), static_cast<std::size_t>(mFill));
        mFill = 0;
    }
    mDelegate->flush();
}

void BufferedOutputStream::close()
{
    // A delegate that cannot take the waiting bytes (a broken pipe) is still
    // closed: its handle would otherwise stay open for good.
    try {
        flush();
    } catch (const IOException&) {
        mDelegate->close();
        throw;
    }
    mDelegate->close();
}

} // namespace base::core
