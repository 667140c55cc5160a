#include "base/core/DelegatingInputStream.h"
#include "base/core/DelegatingOutputStream.h"

namespace base::core {

DelegatingInputStream::DelegatingInputStream(InputStream* source, const TextEncoding* encoding, EndianMode mode)
    : AbstractInputStream(encoding, mode), mSource(source)
{
}

std::uint8_t DelegatingInputStream::readByte() { return mSource->readByte(); }
std::size_t DelegatingInputStream::read(void* buffer, std::size_t count) { return mSource->read(buffer, count); }
void DelegatingInputStream::skip(std::uint64_t count) { mSource->skip(count); }
std::size_t DelegatingInputStream::available() { return mSource->available(); }
std::size_t DelegatingInputStream::readResident(void* buffer, std::size_t count)
{
    return mSource->readResident(buffer, count);
}
std::size_t DelegatingInputStream::readResidentAt(std::uint64_t position, void* buffer, std::size_t count)
{
    return mSource->readResidentAt(position, buffer, count);
}
void DelegatingInputStream::willReadAt(std::uint64_t position, std::size_t count)
{
    mSource->willReadAt(position, count);
}
bool DelegatingInputStream::hasPosition() { return mSource->hasPosition(); }
std::uint64_t DelegatingInputStream::getPosition() { return mSource->getPosition(); }
bool DelegatingInputStream::hasLength() { return mSource->hasLength(); }
std::uint64_t DelegatingInputStream::getLength() { return mSource->getLength(); }
bool DelegatingInputStream::canSeek() { return mSource->canSeek(); }
void DelegatingInputStream::seek(std::uint64_t position) { mSource->seek(position); }
void DelegatingInputStream::close() { mSource->close(); }

DelegatingOutputStream::DelegatingOutputStream(OutputStream* delegate, const TextEncoding* encoding,
                                               EndianMode mode)
    : OutputStream(encoding, mode), mDelegate(delegate)
{
}

void DelegatingOutputStream::write(const void* data, std::size_t count) { mDelegate->write(data, count); }
void DelegatingOutputStream::flush() { mDelegate->flush(); }
void DelegatingOutputStream::close() { mDelegate->close(); }

} // namespace base::core
