#pragma once

// Unbuffered streams over an accepted socket's descriptor (the base library's
// Socket makes only client connections).

#include "base/core/AbstractInputStream.h"
#include "base/core/OutputStream.h"

namespace modrix::testserver {

class FdInputStream final : public base::core::AbstractInputStream {
public:
    explicit FdInputStream(int fd) : mFd(fd) {}
    // Blocks for at least one byte. Throws ConnectionClosedException at the
    // end of the stream, IOException on failure.
    std::size_t read(void* buffer, std::size_t count) override;
    std::size_t available() override;
    void close() override {}

private:
    int mFd;
};

class FdOutputStream final : public base::core::OutputStream {
public:
    explicit FdOutputStream(int fd) : mFd(fd) {}
    // Sends all bytes; IOException on failure. Never raises SIGPIPE.
    void write(const void* data, std::size_t count) override;

private:
    int mFd;
};

} // namespace modrix::testserver
