// Socket and its two stream ends over BSD sockets. Writes use MSG_NOSIGNAL so a
// vanished peer is an error, never SIGPIPE. There is no loopback fast path here.

#include <cerrno>
#include <climits>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "PosixSupport.h"
#include "base/core/Exception.h"
#include "base/core/Socket.h"
#include "base/core/StringBuilder.h"

namespace base::core {

using posix::errorText;

namespace {

constexpr uint64_t SOCKET_BUFFER_SIZE = 8192;

// Finishes a connect that a signal interrupted; returns 0 or an errno value.
int finishInterruptedConnect(int fd) {
    // An interrupted connect carries on in the background, and calling it again would fail with
    // EALREADY. The socket turns writable when the attempt ends, well or badly, and SO_ERROR then
    // tells which.
    pollfd p{fd, POLLOUT, 0};
    int rc;
    do {
        rc = ::poll(&p, 1, -1);
    } while (rc < 0 && errno == EINTR);
    if (rc < 0) {
        return errno;
    }
    int error = 0;
    socklen_t length = sizeof error;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) {
        return errno;
    }
    return error;
}

} // namespace

Socket::Socket() = default;

// The raw stream ends were given this socket's address, so they are detached before the descriptor
// closes.
Socket::~Socket() {
    if (rawInput != nullptr) {
        rawInput->detach();
    }
    if (rawOutput != nullptr) {
        rawOutput->detach();
    }
    closeHandle();
    closed = true;
}

// Stops traffic both ways and wakes a thread blocked in recv, but leaves the descriptor open, so
// its number cannot be reused while another thread still works with it.
void Socket::shutdown() {
    if (handle >= 0) {
        ::shutdown(handle, SHUT_RDWR);
    }
    closed = true;
}

void Socket::closeHandle() {
    if (handle >= 0) {
        ::close(handle);
        handle = -1;
    }
}

SmartPtr<Socket> Socket::connect(const String& host, int32_t port) {
    if (host.isEmpty()) {
        return connectToLocalhost(port);
    }
    SmartPtr<Socket> socket(new Socket());
    socket->open(host, port);
    return socket;
}

// Tries three hosts in turn, since open uses only the first address a name resolves to. Each
// failure's text is kept, and they are reported together only when all three fail.
SmartPtr<Socket> Socket::connectToLocalhost(int32_t port) {
    String failures[3];
    const char* const hosts[3] = {"localhost", "127.0.0.1", "::1"};
    for (int i = 0; i < 3; ++i) {
        try {
            SmartPtr<Socket> socket(new Socket());
            socket->open(String(hosts[i]), port);
            return socket;
        } catch (const IOException& e) {
            failures[i] = e.getMessage();
        }
    }
    StringBuilder message;
    message << "Could not create local client socket for port " << int(port) << ":\n";
    message << "Could not connect to 127.0.0.1: " << failures[1] << "\n";
    message << "Could not connect to localhost: " << failures[0] << "\n";
    message << "Could not connect to ::1: " << failures[2] << "\n";
    throw IOException(message.toString());
}

void Socket::open(const String& host, int32_t port) {
    this->host = host;
    this->port = port;
    const std::string portText = std::to_string(port);

    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    addrinfo* addresses = nullptr;
    const int rc = ::getaddrinfo(host.toStdString().c_str(), portText.c_str(), &hints, &addresses);
    // Only EAI_SYSTEM leaves its cause in errno; the other codes have their texts in gai_strerror.
    if (rc != 0) {
        const int error = errno;
        throw IOException(rc == EAI_SYSTEM ? errorText(error) : String(::gai_strerror(rc)));
    }
    const addrinfo* first = addresses;

    const int fd = ::socket(first->ai_family, first->ai_socktype | SOCK_CLOEXEC, first->ai_protocol);
    if (fd < 0) {
        const int error = errno;
        ::freeaddrinfo(addresses);
        closed = true;
        throw IOException((StringBuilder() << "Could not create socket: " << errorText(error)).toString());
    }
    handle = fd;
    closed = false;
    // Small segments go out without delay; the buffered output below keeps single small writes
    // from each becoming a packet.
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);

    int error = 0;
    if (::connect(fd, first->ai_addr, first->ai_addrlen) != 0) {
        error = errno == EINTR ? finishInterruptedConnect(fd) : errno;
    }
    ::freeaddrinfo(addresses);
    if (error != 0) {
        closeHandle();
        closed = true;
        throw IOException((StringBuilder() << "Could not connect: " << errorText(error)).toString());
    }

    // Reached only with a working connection. The buffered streams wrap the raw ends, which are
    // also kept on their own so that the destructor can detach them.
    auto* rawIn = new SocketInputStream(this, nullptr, BigEndian);
    auto* rawOut = new SocketOutputStream(this, nullptr, BigEndian);
    input = new BufferedInputStream(rawIn, SOCKET_BUFFER_SIZE);
    output = new BufferedOutputStream(rawOut, SOCKET_BUFFER_SIZE);
    rawInput = rawIn;
    rawOutput = rawOut;
}

// For a positive size, returns at least one byte and often fewer than asked; the peer's orderly
// close comes as ConnectionClosedException, not as 0.
int32_t Socket::read(void* buffer, int32_t size) {
    if (size <= 0) {
        return 0; // a receive of nothing would look like the peer's close
    }
    for (;;) {
        const ssize_t n = ::recv(handle, buffer, size_t(size), 0);
        if (n > 0) {
            return int32_t(n);
        }
        if (n == 0) {
            throw ConnectionClosedException();
        }
        if (errno != EINTR) {
            throw IOException("Error reading from socket");
        }
    }
}

// A send may take only part of the data, so the loop goes on from sent: of 10000 bytes, a first
// send of 6000 leaves 4000 from offset 6000. When this throws, some bytes may already have gone
// out.
void Socket::write(const void* buffer, int64_t size) {
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    int64_t sent = 0;
    while (sent < size) {
        const ssize_t n = ::send(handle, bytes + sent, size_t(size - sent), MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            const int error = errno;
            throw IOException((StringBuilder() << "Error writing to socket: " << errorText(error)).toString());
        }
        sent += n;
    }
}

// Counts the bytes waiting in the system's receive buffer; those already read into the
// BufferedInputStream are not included.
int32_t Socket::available() {
    int count = 0;
    if (::ioctl(handle, FIONREAD, &count) != 0) {
        throw IOException("ioctlsocket error.");
    }
    return count;
}

// Sends the protocol number, the kind byte 2, the path and the name, then waits for the answer.
// Without the flush the request could stay in the output buffer and the wait would not end.
void Socket::requestService(const String& servicePath, const String& serviceName) {
    output->writeInt32(SERVICE_PROTOCOL);
    output->writeByte(2);
    output->writeString(servicePath);
    output->writeString(serviceName);
    output->flush();
    readServiceReply();
}

// The same exchange with kind byte 3 and a numeric id in place of the two strings.
void Socket::requestServiceById(int32_t id) {
    output->writeInt32(SERVICE_PROTOCOL);
    output->writeByte(3);
    output->writeInt32(id);
    output->flush();
    readServiceReply();
}

// Status 0 accepts, 1 is followed by a message that becomes the exception's text, and any other
// value counts as a failure.
void Socket::readServiceReply() {
    const uint8_t status = input->readByte();
    if (status == 0) {
        return;
    }
    if (status == 1) {
        throw IOException(input->readString());
    }
    throw IOException("Unexpected response from server");
}

SocketInputStream::SocketInputStream(Socket* socket, const TextEncoding* encoding, EndianMode mode)
    : AbstractInputStream(encoding, mode), socket(socket) {}

std::size_t SocketInputStream::read(void* buffer, std::size_t count) {
    if (socket == nullptr) {
        throw IOException("Socket input stream has been closed");
    }
    if (count == 0) {
        return 0;
    }
    // Socket::read takes an int32_t, so a larger count is cut to INT32_MAX and ends as a short
    // read.
    return size_t(socket->read(buffer, int32_t(count > size_t(INT32_MAX) ? INT32_MAX : count)));
}

std::size_t SocketInputStream::available() {
    if (socket == nullptr) {
        throw IOException("Socket input stream has been closed");
    }
    return size_t(socket->available());
}

// Ends only the receiving half: the output can still be written and the descriptor stays open.
// Later reads throw because socket is null.
void SocketInputStream::close() {
    if (socket != nullptr && socket->getHandle() >= 0) {
        ::shutdown(socket->getHandle(), SHUT_RD);
    }
    socket = nullptr;
}

SocketOutputStream::SocketOutputStream(Socket* socket, const TextEncoding* encoding, EndianMode mode)
    : OutputStream(encoding, mode), socket(socket) {}

void SocketOutputStream::write(const void* data, std::size_t count) {
    if (socket == nullptr) {
        throw IOException("Socket output stream has been closed");
    }
    socket->write(data, int64_t(count));
}

// Ends the sending half, which the peer sees as the end of the stream after the data already sent;
// replies can still be read.
void SocketOutputStream::close() {
    if (socket != nullptr && socket->getHandle() >= 0) {
        ::shutdown(socket->getHandle(), SHUT_WR);
    }
    socket = nullptr;
}

} // namespace base::core
