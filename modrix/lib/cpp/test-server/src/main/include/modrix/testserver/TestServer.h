#pragma once

// TestServer: a stand-in for the user interface's protocol server, for tests.
//
// Aims: plays the server's part of a protocol connection with the real wire
// format, so that a client (or the engine process) can be driven over loopback
// TCP without the user interface: the service handshake's answer, the login
// answer with a document tree, sending any message, waiting for expected
// messages with a time-out, answering synchronous calls, and the flow control
// of named semaphores as the real server does it (a request semaphore it
// creates and grants permits of, one per message it has read; the client's
// response semaphore, one permit taken per message sent).
//
// Life cycle: TestServer (listens on 127.0.0.1 or ::1, ephemeral port) ->
// accept() -> TestServerConnection: readHandshake/answer -> readLogin ->
// acceptLogin or refuseLogin -> send / receive -> close. Destroying either
// closes its sockets, ends its reader thread and removes its semaphores.
//
// Threads: one test thread drives a connection; each connection reads on a
// thread of its own into a queue that receive() waits on.

#include <cstdint>
#include <memory>

#include "modrix/testserver/TestServerConnection.h"

namespace modrix::testserver {

enum class AddressFamily { ipv4, ipv6 };

class TestServer {
public:
    // Listens on the loopback address of `family` on an ephemeral port.
    // Throws base::core::IOException when that fails.
    explicit TestServer(AddressFamily family = AddressFamily::ipv4);
    TestServer(const TestServer&) = delete;
    TestServer& operator=(const TestServer&) = delete;
    ~TestServer();

    int32_t getPort() const noexcept { return mPort; }
    // Test thread. The next connection, waited for at most `timeoutMillis`.
    // Throws base::core::IOException on time-out or failure.
    std::unique_ptr<TestServerConnection> accept(int32_t timeoutMillis = 10000);

private:
    int mListener = -1;
    int32_t mPort = 0;
};

} // namespace modrix::testserver
