#include "base/core/BaseOffsetInputStream.h"

#include <limits>

namespace base::core {

BaseOffsetInputStream::BaseOffsetInputStream(InputStream* source, std::uint64_t baseOffset, bool closeSource)
    : DelegatingInputStream(source),
      mBaseOffset(baseOffset),
      mCloseSource(closeSource)
{
}

std::uint8_t BaseOffsetInputStream::readByte() { return AbstractInputStream::readByte(); }

std::size_t BaseOffsetInputStream::read(void* buffer, std::size_t count)
{
    // A position so far out that the source offset would wrap around lies past
    // any source's end: nothing to read there.
    if (mPosition > std::numeric_limits<std::uint64_t>::max() - mBaseOffset) {
        return 0;
    }
    source().seek(mBaseOffset + mPosition);
    const std::size_t n = source().read(buffer, count);
    mPosition += n;
    return n;
}

std::size_t BaseOffsetInputStream::readResident(void* buffer, std::size_t count)
{
    const std::size_t n = readResidentAt(mPosition, buffer, count);
    mPosition += n;
    return n;
}

std::size_t BaseOffsetInputStream::readResidentAt(std::uint64_t position, void* buffer, std::size_t count)
{
    if (position > std::numeric_limits<std::uint64_t>::max() - mBaseOffset) {
        return 0;
    }
    return source().readResidentAt(mBaseOffset + position, buffer, count);
}

void BaseOffsetInputStream::willReadAt(std::uint64_t position, std::size_t count)
{
    if (position <= std::numeric_limits<std::uint64_t>::max() - mBaseOffset) {
        source().willReadAt(mBaseOffset + position, count);
    }
}

void BaseOffsetInputStream::skip(std::uint64_t count)
{
    const std::uint64_t room = std::numeric_limits<std::uint64_t>::max() - mPosition;
    mPosition += count < room ? count : room;
}

std::uint64_t BaseOffsetInputStream::getLength()
{
    const std::uint64_t length = source().getLength();
    return length > mBaseOffset ? length - mBaseOffset : 0;
}

void BaseOffsetInputStream::close()
{
    if (mCloseSource) {
        source().close();
    }
}

} // namespace base::core
