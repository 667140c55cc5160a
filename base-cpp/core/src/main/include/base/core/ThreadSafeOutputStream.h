#pragma once

#include <mutex>

#include "base/core/OutputStream.h"
#include "base/core/SmartPtr.h"

namespace base::core {

// Makes an output stream usable from several threads: every operation holds
// a recursive lock for exactly one call into the delegate (plus the automatic
// flush), so one println is never split by another thread's output. The
// inherited typed writers each end in exactly one locked operation. A
// sequence of calls is not atomic as a whole.
//
// With autoFlush, println and print of the code point 10 flush the delegate;
// other prints never flush, even when their text holds line feeds.
class ThreadSafeOutputStream : public OutputStream {
public:
    // The delegate must not be null. Byte order and encoding are the delegate's.
    ThreadSafeOutputStream(OutputStream* delegate, bool autoFlush);

    // All overrides: any thread; pass on the delegate's exceptions after unlocking.
    EndianMode getEndianMode() const override;
    void writeByte(std::uint8_t value) override;
    void write(const void* data, std::size_t count) override;
    const TextEncoding* getTextEncoding() const override;
    void print(const char* utf8) override;
    void print(const char* utf8, const TextEncoding& encoding) override;
    void print(const StringBuilder& text) override;
    void print(const StringBuilder& text, const TextEncoding& encoding) override;
    void print(const String& text) override;
    void print(const String& text, const TextEncoding& encoding) override;
    void print(char32_t codePoint) override;
    void print(char32_t codePoint, const TextEncoding& encoding) override;
    void println() override;
    void println(const char* utf8) override;
    void println(const char* utf8, const TextEncoding& encoding) override;
    void println(const StringBuilder& text) override;
    void println(const StringBuilder& text, const TextEncoding& encoding) override;
    void println(const String& text) override;
    void println(const String& text, const TextEncoding& encoding) override;
    void writeString(const String& text) override;
    void writeInt8(std::int8_t value) override;
    void writeInt32LE(std::int32_t value) override;
    void writeInt32BE(std::int32_t value) override;
    void writeInt32(std::int32_t value) override;
    void writeInt32(std::int32_t value, EndianMode mode) override;
    void writeNativeInt32(std::int32_t value) override;
    void writeNativeInt64(std::int64_t value) override;
    void writeInt64BE(std::int64_t value) override;
    void writeInt64LE(std::int64_t value) override;
    void writeInt64(std::int64_t value, EndianMode mode) override;
    void writeFloat(float value) override;
    void flush() override;
    void close() override;

    using OutputStream::writeFloat;
    using OutputStream::writeInt64;

private:
    template <typename Operation>
    void locked(Operation&& operation);
    template <typename Operation>
    void lockedLine(Operation&& operation);

    SmartPtr<OutputStream> mDelegate;
    bool mAutoFlush;
    std::recursive_mutex mMutex;
};

} // namespace base::core
