#pragma once

#include <atomic>

#include "base/core/AbstractInputStream.h"
#include "base/core/OutputStream.h"

namespace base::core {

// The unbuffered writing end of one pipe of a pipe pair. One writing thread.
// Its destructor does not close the handle; close does.
class NamedPipeOutputStream : public OutputStream {
public:
    // Takes the connected handle; serverSide streams disconnect their client on close.
    NamedPipeOutputStream(int handle, bool serverSide, const TextEncoding* encoding, EndianMode mode);

    // Writes all bytes. Throws IOException "Error writing to named pipe: ...".
    void write(const void* data, std::size_t count) override;
    // The bytes are with the system once written; nothing is held back here.
    void flush() override;
    // Disconnects (server side) and closes the handle; nothing when already
    // closed. Throws IOException "Could not close named pipe: ...".
    void close() override;

private:
    std::atomic<int> handle;
    bool serverSide;
};

// The unbuffered reading end of one pipe of a pipe pair. One reading thread;
// close may come from another thread to end a read.
class NamedPipeInputStream : public AbstractInputStream {
public:
    NamedPipeInputStream(int handle, bool serverSide, const TextEncoding* encoding, EndianMode mode);

    // One read of 1 to count bytes. When the writer has gone, throws
    // EOSException "End of stream: Broken pipe" ("...: Pipe not connected" once
    // closed); other failures IOException "Error reading from named pipe: ...".
    std::size_t read(void* buffer, std::size_t count) override;
    // Bytes waiting in the pipe (a read of them does not block); 0 once closed.
    std::size_t available() override;
    // Waits at most timeoutNanos (below 0: without limit) until a read would
    // not block (bytes waiting, the writer gone, or closed); false when the
    // time passed first.
    bool waitReadable(std::int64_t timeoutNanos);
    // As NamedPipeOutputStream::close.
    void close() override;

private:
    std::atomic<int> handle;
    bool serverSide;
};

} // namespace base::core
