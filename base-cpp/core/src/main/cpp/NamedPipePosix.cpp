// Pipe pairs over Unix-domain stream sockets. Each direction of a pair is one
// socket file named after the pipe ("-to-client", "-from-client") in a
// directory only the user can enter, so the file system decides who may
// connect. A server pipe takes one client per direction: after its accept the
// name is removed and the listener stops listening.

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <time.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "PosixSupport.h"
#include "base/core/Exception.h"
#include "base/core/NamedPipeStreams.h"
#include "base/core/NamedServerPipe.h"
#include "base/core/StringBuilder.h"

namespace base::core {

using posix::errorText;

namespace {

constexpr uint64_t PIPE_BUFFER_SIZE = 65536;

String withSystemText(const char* text, int error) {
    return (StringBuilder() << text << errorText(error)).toString();
}

// Makes sure path is a directory of this user that nobody else can enter; a
// directory that someone else made (under /tmp anyone can) is refused.
int ensurePrivateDirectory(const std::string& path) {
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
        return errno;
    }
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        return errno;
    }
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) {
        return EACCES;
    }
    if ((st.st_mode & 077) != 0 && ::chmod(path.c_str(), 0700) != 0) {
        return errno;
    }
    return 0;
}

// The directory of the pipe files, or an errno value.
int pipeDirectory(std::string& directory) {
    const char* runtime = ::getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && runtime[0] == '/') {
        directory = std::string(runtime) + "/quonta";
    } else {
        directory = "/tmp/quonta-" + std::to_string(::geteuid());
    }
    return ensurePrivateDirectory(directory);
}

// The socket address of one pipe, or an errno value.
int pipeAddress(const String& name, const char* suffix, sockaddr_un& address, std::string& path) {
    const std::string base = name.toStdString();
    // A name is one file name: it must not lead out of the pipe directory.
    if (base.empty() || base.find('/') != std::string::npos) {
        return EINVAL;
    }
    std::string directory;
    if (const int error = pipeDirectory(directory)) {
        return error;
    }
    path = directory + "/" + base + suffix;
    address = {};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) {
        return ENAMETOOLONG;
    }
    path.copy(address.sun_path, path.size());
    return 0;
}

int connectTo(const sockaddr_un& address) {
    // Non-blocking while connecting: a pipe whose one instance is taken fails
    // at once instead of waiting for room.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        return -1;
    }
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        const int error = errno;
        ::close(fd);
        errno = error == EINPROGRESS ? EAGAIN : error;
        return -1;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return fd;
}

// A listening socket for one pipe, or -1 with errno set.
int listenOn(const sockaddr_un& address, const std::string& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return -1;
    }
    auto bound = [&] { return ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0; };
    bool ok = bound();
    if (!ok && errno == EADDRINUSE) {
        // A file left by a process that died is reused; a live pipe of the same
        // name is not taken over.
        const int probe = connectTo(address);
        if (probe >= 0) {
            ::close(probe);
            errno = EADDRINUSE;
        } else if (errno == ECONNREFUSED) {
            ::unlink(path.c_str());
            ok = bound();
        } else {
            errno = EADDRINUSE;
        }
    }
    if (!ok || ::listen(fd, 1) != 0) {
        const int error = errno;
        ::close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

// Releasing a pipe must not throw: a stream that fails to close is already
// broken, and there is nothing left to tell its owner.
template <typename Stream>
void closeQuietly(Stream* stream) {
    if (!stream) {
        return;
    }
    try {
        stream->close();
    } catch (const IOException&) {
    }
}

void closeStreamsQuietly(const NamedPipe& pipe) {
    closeQuietly(pipe.getInputStream());
    closeQuietly(pipe.getOutputStream());
}

} // namespace

// --- streams ---------------------------------------------------------------

NamedPipeOutputStream::NamedPipeOutputStream(int handle, bool serverSide, const TextEncoding* encoding,
                                             EndianMode mode)
    : OutputStream(encoding, mode), handle(handle), serverSide(serverSide) {}

void NamedPipeOutputStream::write(const void* data, std::size_t count) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    const NamedPipeHandle::Use fd(handle);
    while (count > 0) {
        const ssize_t n = ::send(fd.get(), bytes, count, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw IOException(withSystemText("Error writing to named pipe: ", errno));
        }
        bytes += n;
        count -= size_t(n);
    }
}

void NamedPipeOutputStream::flush() {}

// ---- the handle: every step sequentially consistent, so that of a close
// and the last call out exactly one finds the descriptor to release.

NamedPipeHandle::Use::Use(NamedPipeHandle& handle) : handle(handle) {
    handle.inside.fetch_add(1);
    fd = handle.fd.load();
}

NamedPipeHandle::Use::~Use() {
    if (handle.inside.fetch_sub(1) == 1) {
        const int closed = handle.retired.exchange(-1);
        if (closed >= 0) {
            ::close(closed);
        }
    }
}

void NamedPipeHandle::close(bool disconnect) {
    const int closing = fd.exchange(-1);
    if (closing < 0) {
        return;
    }
    if (disconnect) {
        // Disconnects the client, and wakes a read in progress on this side.
        ::shutdown(closing, SHUT_RDWR);
    }
    retired.store(closing);
    if (inside.load() != 0) {
        return;
    }
    const int closed = retired.exchange(-1);
    if (closed >= 0 && ::close(closed) != 0) {
        throw IOException(withSystemText("Could not close named pipe: ", errno));
    }
}

void NamedPipeOutputStream::close() {
    handle.close(serverSide);
}

NamedPipeInputStream::NamedPipeInputStream(int handle, bool serverSide, const TextEncoding* encoding,
                                           EndianMode mode)
    : AbstractInputStream(encoding, mode), handle(handle), serverSide(serverSide) {}

std::size_t NamedPipeInputStream::read(void* buffer, std::size_t count) {
    if (count == 0) {
        return 0;
    }
    const NamedPipeHandle::Use fd(handle);
    if (fd.get() < 0) {
        throw EOSException("Pipe not connected");
    }
    for (;;) {
        const ssize_t n = ::recv(fd.get(), buffer, count, 0);
        if (n > 0) {
            return size_t(n);
        }
        if (n == 0) {
            throw EOSException("Broken pipe");
        }
        switch (errno) {
        case EINTR:
            continue;
        case ECONNRESET:
        case EPIPE:
            throw EOSException("Broken pipe");
        case ENOTCONN:
        case EBADF:
            throw EOSException("Pipe not connected");
        default:
            throw IOException(withSystemText("Error reading from named pipe: ", errno));
        }
    }
}

std::size_t NamedPipeInputStream::available() {
    const NamedPipeHandle::Use fd(handle);
    int waiting = 0;
    if (fd.get() < 0 || ::ioctl(fd.get(), FIONREAD, &waiting) != 0 || waiting < 0) {
        return 0;
    }
    return static_cast<std::size_t>(waiting);
}

bool NamedPipeInputStream::waitReadable(std::int64_t timeoutNanos) {
    const NamedPipeHandle::Use fd(handle);
    if (fd.get() < 0) {
        return true;
    }
    pollfd entry{fd.get(), POLLIN | POLLRDHUP, 0};
    timespec deadline{};
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    const std::int64_t end =
        static_cast<std::int64_t>(deadline.tv_sec) * 1000000000 + deadline.tv_nsec + std::max<std::int64_t>(timeoutNanos, 0);
    for (;;) {
        timespec left{};
        timespec* limit = nullptr;
        if (timeoutNanos >= 0) {
            timespec now{};
            clock_gettime(CLOCK_MONOTONIC, &now);
            const std::int64_t remaining =
                std::max<std::int64_t>(end - (static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec), 0);
            left.tv_sec = static_cast<time_t>(remaining / 1000000000);
            left.tv_nsec = static_cast<long>(remaining % 1000000000);
            limit = &left;
        }
        const int ready = ::ppoll(&entry, 1, limit, nullptr);
        if (ready > 0) {
            return true;
        }
        if (ready == 0) {
            return false;
        }
        if (errno != EINTR) {
            // A read reports what went wrong.
            return true;
        }
    }
}

void NamedPipeInputStream::close() {
    handle.close(serverSide);
}

// --- NamedPipe -------------------------------------------------------------

NamedPipe::NamedPipe(BufferedInputStream* input, BufferedOutputStream* output, const String& name,
                     NamedPipeInputStream* source, NamedPipeOutputStream* sink)
    : input(input), output(output), name(name), source(source), sink(sink) {}

void NamedPipe::disconnect() {
    closeQuietly(source);
    closeQuietly(sink);
}

bool NamedPipe::waitForInput(std::int64_t timeoutNanos) {
    if (!input || source == nullptr) {
        return false;
    }
    // Bytes the buffer already holds are no business of the socket's.
    if (input->available() > 0) {
        return true;
    }
    return source->waitReadable(timeoutNanos);
}

NamedPipe::~NamedPipe() {
    closeStreamsQuietly(*this);
}

SmartPtr<NamedPipe> NamedPipe::connect(const String& name, const TextEncoding* encoding, bool withOutput,
                                       bool withInput) {
    auto open = [&](const char* suffix) {
        sockaddr_un address;
        std::string path;
        int error = pipeAddress(name, suffix, address, path);
        if (error == 0) {
            const int fd = connectTo(address);
            if (fd >= 0) {
                return fd;
            }
            error = errno;
        }
        throw IOException(withSystemText("Could open named pipe handle on client: ", error));
    };
    SmartPtr<BufferedInputStream> input;
    SmartPtr<BufferedOutputStream> output;
    NamedPipeInputStream* source = nullptr;
    if (withInput) {
        source = new NamedPipeInputStream(open("-to-client"), false, encoding, LittleEndian);
        input = new BufferedInputStream(source, PIPE_BUFFER_SIZE);
    }
    NamedPipeOutputStream* sink = nullptr;
    if (withOutput) {
        try {
            sink = new NamedPipeOutputStream(open("-from-client"), false, encoding, LittleEndian);
            output = new BufferedOutputStream(sink, PIPE_BUFFER_SIZE);
        } catch (const IOException&) {
            if (input) {
                input->close();
            }
            throw;
        }
    }
    return SmartPtr<NamedPipe>(new NamedPipe(input.get(), output.get(), name, source, sink));
}

// --- NamedServerPipe -------------------------------------------------------

NamedServerPipe::NamedServerPipe(const String& name, bool withInbound, bool withOutbound)
    : hasOutbound(false), hasInbound(false), name(name) {
    auto create = [&](Pipe& pipe, const char* suffix) {
        sockaddr_un address;
        int error = pipeAddress(name, suffix, address, pipe.path);
        if (error == 0) {
            pipe.listener = listenOn(address, pipe.path);
            if (pipe.listener >= 0) {
                pipe.listening = true;
                return;
            }
            error = errno;
        }
        throw IOException(withSystemText("Could create named pipe: ", error));
    };
    try {
        if (withOutbound) {
            create(outbound, "-to-client");
            hasOutbound = true;
        }
        if (withInbound) {
            create(inbound, "-from-client");
            hasInbound = true;
        }
    } catch (const IOException&) {
        stopListening(outbound);
        if (outbound.listener >= 0) {
            ::close(outbound.listener);
        }
        throw;
    }
}

NamedServerPipe::~NamedServerPipe() {
    if (connection) {
        closeStreamsQuietly(*connection);
    }
    for (Pipe* pipe : {&outbound, &inbound}) {
        stopListening(*pipe);
        if (pipe->listener >= 0) {
            ::close(pipe->listener);
            pipe->listener = -1;
        }
    }
}

void NamedServerPipe::stopListening(Pipe& pipe) {
    if (pipe.listening) {
        pipe.listening = false;
        // Wakes an accept in progress, refuses further clients and frees the
        // name; the descriptor itself is closed only at destruction, so a
        // waiting thread never meets a reused one.
        ::shutdown(pipe.listener, SHUT_RDWR);
        ::unlink(pipe.path.c_str());
    }
}

int NamedServerPipe::accept(Pipe& pipe, const char* failureText) {
    int fd;
    do {
        fd = ::accept4(pipe.listener, nullptr, nullptr, SOCK_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    const int error = errno;
    {
        std::lock_guard<std::mutex> lock(mutex);
        stopListening(pipe);
    }
    if (closed.load()) {
        if (fd >= 0) {
            ::close(fd);
        }
        throw IOException("Named server pipe was closed");
    }
    if (fd < 0) {
        throw IOException(withSystemText(failureText, error));
    }
    return fd;
}

SmartPtr<NamedPipe> NamedServerPipe::waitForConnection(const TextEncoding* encoding) {
    if (closed.load()) {
        throw IOException("Cannot wait for closed NamedPipe");
    }
    SmartPtr<BufferedOutputStream> output;
    SmartPtr<BufferedInputStream> input;
    NamedPipeInputStream* source = nullptr;
    NamedPipeOutputStream* sink = nullptr;
    if (hasOutbound) {
        const int fd = accept(outbound, "Failed while waiting for outbound host pipe connection: ");
        sink = new NamedPipeOutputStream(fd, true, encoding, LittleEndian);
        output = new BufferedOutputStream(sink, PIPE_BUFFER_SIZE);
    }
    if (hasInbound) {
        try {
            const int fd = accept(inbound, "Failed while waiting for inbound host pipe connection: ");
            source = new NamedPipeInputStream(fd, true, encoding, LittleEndian);
            input = new BufferedInputStream(source, PIPE_BUFFER_SIZE);
        } catch (const IOException&) {
            closeQuietly(output.get());
            throw;
        }
    }
    SmartPtr<NamedPipe> pipe(new NamedPipe(input.get(), output.get(), name, source, sink));
    std::lock_guard<std::mutex> lock(mutex);
    connection = pipe;
    return pipe;
}

void NamedServerPipe::close() {
    closed.store(true);
    std::lock_guard<std::mutex> lock(mutex);
    if (connection) {
        // The connection's buffers belong to the threads that use it.
        connection->disconnect();
    }
    stopListening(outbound);
    stopListening(inbound);
}

} // namespace base::core
