#pragma once

#include <mutex>

#include "base/core/OutputStream.h"

namespace base::core {

// Writes bytes to a file descriptor (1 and 2 for the process's standard
// streams, which carry UTF-8). A recursive lock is held around each write,
// each line and each flush, so direct users get whole lines too.
class StdOutputStream : public OutputStream {
public:
    enum class OwnsDescriptor : bool { no = false, yes = true };
    enum class CheckErrors : bool { no = false, yes = true };

    // Any thread. An owned descriptor is closed by the destructor. A null encoding means UTF-8.
    StdOutputStream(int fd, OwnsDescriptor owns, CheckErrors checkErrors, const TextEncoding* encoding = nullptr,
                    EndianMode mode = BigEndian);
    ~StdOutputStream() override;

    // Writes every byte, retrying interrupted and partial writes. With
    // CheckErrors::yes a failure throws IOException "Error writing data";
    // otherwise the bytes are silently lost.
    void write(const void* data, std::size_t count) override;
    // The text and its line feed under one hold of the lock.
    void println(const char* utf8, const TextEncoding& encoding) override;
    void println(const String& text, const TextEncoding& encoding) override;
    // The descriptor is unbuffered; this only orders against concurrent writers.
    void flush() override;
    using OutputStream::println;

private:
    int mFd;
    bool mOwnsFd;
    bool mCheckErrors;
    std::recursive_mutex mMutex;
};

} // namespace base::core
