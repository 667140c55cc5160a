#pragma once

#include <cstdint>

#include "base/core/AbstractInputStream.h"
#include "base/core/BufferedInputStream.h"
#include "base/core/BufferedOutputStream.h"
#include "base/core/Object.h"
#include "base/core/OutputStream.h"
#include "base/core/SmartPtr.h"
#include "base/core/String.h"

namespace base::core {

class SocketInputStream;
class SocketOutputStream;

// Socket: the client end of a TCP connection to a server on this machine.
//
// Every connection to the user interface starts with the service handshake
// (requestService or requestServiceById), which tells the server what the
// connection is for; afterwards it belongs to that service. Nagle's algorithm is
// off: the connections are local and carry small, latency-sensitive messages,
// batched by the 8192-byte buffers of the two big-endian UTF-8 streams until an
// explicit flush. Writes never raise SIGPIPE; a lost peer is an IOException.
//
// Life cycle: connect (or connectToLocalhost) -> handshake -> one reading and
// one writing thread at most -> release. There is no reconnect: a new
// connection is a new Socket. Closing a stream shuts its direction down.
class Socket : public Object {
public:
    // Any thread. An empty host means connectToLocalhost(port). Throws the
    // IOException of open; the half-made socket is released.
    static SmartPtr<Socket> connect(const String& host, int32_t port);
    // Any thread. Tries "localhost", "127.0.0.1" and "::1" in turn and returns
    // the first connection. Throws IOException "Could not create local client
    // socket for port ..." with one line per host when all three fail.
    static SmartPtr<Socket> connectToLocalhost(int32_t port);

    // A closed socket; open connects it.
    Socket();
    // Closes the system socket when open; the streams no longer reach it.
    ~Socket() override;

    // Resolves host and port, connects to the first address and makes the
    // streams. Throws IOException (resolver text, "Could not create socket: ",
    // "Could not connect: ").
    void open(const String& host, int32_t port);

    // One receive of 1 to size bytes. Throws ConnectionClosedException when
    // the peer has closed, IOException "Error reading from socket" otherwise.
    int32_t read(void* buffer, int32_t size);
    // Sends all size bytes. Throws IOException "Error writing to socket: ...".
    void write(const void* buffer, int64_t size);
    // Bytes that can be read without blocking. Throws IOException "ioctlsocket error.".
    int32_t available();

    // The buffered streams; valid while the socket lives.
    BufferedInputStream* getInputStream() const { return input.get(); }
    BufferedOutputStream* getOutputStream() const { return output.get(); }

    // Handshake for a service by path and name. Returns when the server
    // accepts; throws IOException with the server's reason when it refuses,
    // "Unexpected response from server" on any other answer, and the streams'
    // exceptions when the connection fails.
    void requestService(const String& servicePath, const String& serviceName);
    // Handshake for a service by id; answers as requestService.
    void requestServiceById(int32_t id);

    // The protocol number that opens every handshake.
    static constexpr int32_t SERVICE_PROTOCOL = 0x6962E344;

    // Any thread. Shuts the connection down in both directions and marks the
    // socket closed; a read blocked on another thread then ends
    // (ConnectionClosedException). The handle stays valid until destruction.
    void shutdown();

    // The system socket (-1 when none). For the socket streams.
    int getHandle() const { return handle; }
    bool isClosed() const { return closed; }

private:
    void readServiceReply();
    void closeHandle();

    SmartPtr<BufferedInputStream> input;
    SmartPtr<BufferedOutputStream> output;
    int handle = -1;
    String host;
    int32_t port = 0;
    bool closed = true;
    // The unbuffered ends, to cut their link to this socket when it dies.
    SocketInputStream* rawInput = nullptr;
    SocketOutputStream* rawOutput = nullptr;
};

// The receiving end of a Socket, owned by it (through its buffered stream).
class SocketInputStream : public AbstractInputStream {
public:
    SocketInputStream(Socket* socket, const TextEncoding* encoding = nullptr, EndianMode mode = BigEndian);

    // Blocks until at least one byte arrives; never returns 0 for a non-zero
    // count. Throws ConnectionClosedException or IOException; after close,
    // IOException "Socket input stream has been closed".
    std::size_t read(void* buffer, std::size_t count) override;
    std::size_t available() override;
    // Shuts the receiving direction down and forgets the socket.
    void close() override;
    // Forgets the socket without touching it (the socket is going away).
    void detach() { socket = nullptr; }

private:
    Socket* socket;
};

// The sending end of a Socket, owned by it (through its buffered stream).
class SocketOutputStream : public OutputStream {
public:
    SocketOutputStream(Socket* socket, const TextEncoding* encoding = nullptr, EndianMode mode = BigEndian);

    // Sends all bytes; after close throws IOException "Socket output stream has been closed".
    void write(const void* data, std::size_t count) override;
    // Shuts the sending direction down and forgets the socket.
    void close() override;
    void detach() { socket = nullptr; }

private:
    Socket* socket;
};

} // namespace base::core
