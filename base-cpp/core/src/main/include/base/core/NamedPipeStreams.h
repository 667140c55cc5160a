#pragma once

#include <atomic>

#include "base/core/AbstractInputStream.h"
#include "base/core/OutputStream.h"

namespace base::core {

// The socket of one pipe end, which one thread may close while another is
// inside a call on it. The descriptor is given back to the system only once
// no call is inside any more: released at once, its number could go to the
// next file any thread opens, under a read or write that had already taken
// it. A close thus happens at the close itself, or when the last call
// inside ends.
class NamedPipeHandle {
public:
    explicit NamedPipeHandle(int fd) : fd(fd) {}
    NamedPipeHandle(const NamedPipeHandle&) = delete;
    NamedPipeHandle& operator=(const NamedPipeHandle&) = delete;

    // One call on the descriptor: get() is -1 once the handle was closed.
    class Use {
    public:
        explicit Use(NamedPipeHandle& handle);
        ~Use();
        Use(const Use&) = delete;
        Use& operator=(const Use&) = delete;
        int get() const { return fd; }

    private:
        NamedPipeHandle& handle;
        int fd;
    };

    // Shuts the socket down when `disconnect` (the peer sees the end, and a
    // call inside returns), then closes it, at once when no call is inside;
    // nothing when already closed. Throws IOException "Could not close named
    // pipe: ..." when the close at once failed.
    void close(bool disconnect);

private:
    std::atomic<int> fd;
    std::atomic<int> inside{0};
    // Closed while a call was inside: released by the last one out.
    std::atomic<int> retired{-1};
};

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
    NamedPipeHandle handle;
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
    NamedPipeHandle handle;
    bool serverSide;
};

} // namespace base::core
