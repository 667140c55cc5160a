#include "base/core/ThreadSafeOutputStream.h"

namespace base::core {

ThreadSafeOutputStream::ThreadSafeOutputStream(OutputStream* delegate, bool autoFlush)
    : OutputStream(delegate->getTextEncoding(), delegate->getEndianMode()), mDelegate(delegate), mAutoFlush(autoFlush)
{
}

template <typename Operation>
void ThreadSafeOutputStream::locked(Operation&& operation)
{
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    operation(*mDelegate);
}

template <typename Operation>
void ThreadSafeOutputStream::lockedLine(Operation&& operation)
{
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    operation(*mDelegate);
    if (mAutoFlush) {
        mDelegate->flush();
    }
}

EndianMode ThreadSafeOutputStream::getEndianMode() const
{
    // The delegate's mode never changes, so reading it needs no lock.
    return mDelegate->getEndianMode();
}

const TextEncoding* ThreadSafeOutputStream::getTextEncoding() const
{
    return mDelegate->getTextEncoding();
}

void ThreadSafeOutputStream::writeByte(std::uint8_t v) { locked([&](OutputStream& d) { d.writeByte(v); }); }
void ThreadSafeOutputStream::write(const void* p, std::size_t n) { locked([&](OutputStream& d) { d.write(p, n); }); }
void ThreadSafeOutputStream::print(const char* s) { locked([&](OutputStream& d) { d.print(s); }); }
void ThreadSafeOutputStream::print(const char* s, const TextEncoding& e) { locked([&](OutputStream& d) { d.print(s, e); }); }
void ThreadSafeOutputStream::print(const StringBuilder& s) { locked([&](OutputStream& d) { d.print(s); }); }
void ThreadSafeOutputStream::print(const StringBuilder& s, const TextEncoding& e) { locked([&](OutputStream& d) { d.print(s, e); }); }
void ThreadSafeOutputStream::print(const String& s) { locked([&](OutputStream& d) { d.print(s); }); }
void ThreadSafeOutputStream::print(const String& s, const TextEncoding& e) { locked([&](OutputStream& d) { d.print(s, e); }); }

void ThreadSafeOutputStream::print(char32_t c)
{
    if (c == U'\n') {
        lockedLine([&](OutputStream& d) { d.print(c); });
    } else {
        locked([&](OutputStream& d) { d.print(c); });
    }
}

void ThreadSafeOutputStream::print(char32_t c, const TextEncoding& e)
{
    if (c == U'\n') {
        lockedLine([&](OutputStream& d) { d.print(c, e); });
    } else {
        locked([&](OutputStream& d) { d.print(c, e); });
    }
}

void ThreadSafeOutputStream::println() { lockedLine([&](OutputStream& d) { d.println(); }); }
void ThreadSafeOutputStream::println(const char* s) { lockedLine([&](OutputStream& d) { d.println(s); }); }
void ThreadSafeOutputStream::println(const char* s, const TextEncoding& e) { lockedLine([&](OutputStream& d) { d.println(s, e); }); }
void ThreadSafeOutputStream::println(const StringBuilder& s) { lockedLine([&](OutputStream& d) { d.println(s); }); }
void ThreadSafeOutputStream::println(const StringBuilder& s, const TextEncoding& e) { lockedLine([&](OutputStream& d) { d.println(s, e); }); }
void ThreadSafeOutputStream::println(const String& s) { lockedLine([&](OutputStream& d) { d.println(s); }); }
void ThreadSafeOutputStream::println(const String& s, const TextEncoding& e) { lockedLine([&](OutputStream& d) { d.println(s, e); }); }

void ThreadSafeOutputStream::writeString(const String& s) { locked([&](OutputStream& d) { d.writeString(s); }); }
void ThreadSafeOutputStream::writeInt8(std::int8_t v) { locked([&](OutputStream& d) { d.writeInt8(v); }); }
void ThreadSafeOutputStream::writeInt32LE(std::int32_t v) { locked([&](OutputStream& d) { d.writeInt32LE(v); }); }
void ThreadSafeOutputStream::writeInt32BE(std::int32_t v) { locked([&](OutputStream& d) { d.writeInt32BE(v); }); }
void ThreadSafeOutputStream::writeInt32(std::int32_t v) { locked([&](OutputStream& d) { d.writeInt32(v); }); }
void ThreadSafeOutputStream::writeInt32(std::int32_t v, EndianMode m) { locked([&](OutputStream& d) { d.writeInt32(v, m); }); }
void ThreadSafeOutputStream::writeNativeInt32(std::int32_t v) { locked([&](OutputStream& d) { d.writeNativeInt32(v); }); }
void ThreadSafeOutputStream::writeNativeInt64(std::int64_t v) { locked([&](OutputStream& d) { d.writeNativeInt64(v); }); }
void ThreadSafeOutputStream::writeInt64BE(std::int64_t v) { locked([&](OutputStream& d) { d.writeInt64BE(v); }); }
void ThreadSafeOutputStream::writeInt64LE(std::int64_t v) { locked([&](OutputStream& d) { d.writeInt64LE(v); }); }
void ThreadSafeOutputStream::writeInt64(std::int64_t v, EndianMode m) { locked([&](OutputStream& d) { d.writeInt64(v, m); }); }
void ThreadSafeOutputStream::writeFloat(float v) { locked([&](OutputStream& d) { d.writeFloat(v); }); }
void ThreadSafeOutputStream::flush() { locked([&](OutputStream& d) { d.flush(); }); }
void ThreadSafeOutputStream::close() { locked([&](OutputStream& d) { d.close(); }); }

} // namespace base::core
