#pragma once

#include "base/core/AbstractInputStream.h"

namespace base::core {

// Reads bytes from a file descriptor (0 for the process's standard input).
class StdInputStream : public AbstractInputStream {
public:
    enum class OwnsDescriptor : bool { no = false, yes = true };

    // An owned descriptor is closed by the destructor. A null encoding means UTF-8.
    StdInputStream(int fd, OwnsDescriptor owns, const TextEncoding* encoding = nullptr, EndianMode mode = BigEndian);
    ~StdInputStream() override;

    // Returns what is ready, waiting only when nothing is; 0 at the end of
    // input. Throws IOException "Error reading from stream" on a failure.
    std::size_t read(void* buffer, std::size_t count) override;

private:
    int mFd;
    bool mOwnsFd;
};

} // namespace base::core
