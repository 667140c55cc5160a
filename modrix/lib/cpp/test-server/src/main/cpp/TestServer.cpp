#include "modrix/testserver/TestServer.h"

#include <arpa/inet.h>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

#include "base/core/Exception.h"

namespace modrix::testserver {

namespace {

[[noreturn]] void fail(const std::string& what)
{
    throw base::core::IOException(base::core::String((what + ": " + std::strerror(errno)).c_str()));
}

} // namespace

TestServer::TestServer(AddressFamily family)
{
    const int domain = family == AddressFamily::ipv4 ? AF_INET : AF_INET6;
    mListener = ::socket(domain, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (mListener < 0) {
        fail("Could not create the listening socket");
    }
    int yes = 1;
    ::setsockopt(mListener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_storage address{};
    socklen_t length = 0;
    if (family == AddressFamily::ipv4) {
        auto* in = reinterpret_cast<sockaddr_in*>(&address);
        in->sin_family = AF_INET;
        in->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        length = sizeof(sockaddr_in);
    } else {
        auto* in6 = reinterpret_cast<sockaddr_in6*>(&address);
        in6->sin6_family = AF_INET6;
        in6->sin6_addr = in6addr_loopback;
        length = sizeof(sockaddr_in6);
    }
    if (::bind(mListener, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(mListener, 4) != 0) {
        ::close(mListener);
        mListener = -1;
        fail("Could not listen on the loopback address");
    }
    length = sizeof address;
    ::getsockname(mListener, reinterpret_cast<sockaddr*>(&address), &length);
    mPort = family == AddressFamily::ipv4 ? ntohs(reinterpret_cast<sockaddr_in*>(&address)->sin_port)
                                          : ntohs(reinterpret_cast<sockaddr_in6*>(&address)->sin6_port);
}

TestServer::~TestServer()
{
    if (mListener >= 0) {
        ::close(mListener);
    }
}

std::unique_ptr<TestServerConnection> TestServer::accept(int32_t timeoutMillis)
{
    // A signal that interrupts the wait is no time-out: the wait goes on
    // for what is left of it.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMillis);
    pollfd ready{mListener, POLLIN, 0};
    int polled = ::poll(&ready, 1, timeoutMillis);
    while (polled < 0 && errno == EINTR) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(limit - std::chrono::steady_clock::now());
        polled = ::poll(&ready, 1, int(std::max<int64_t>(0, left.count())));
    }
    if (polled <= 0) {
        throw base::core::IOException(base::core::String("No client connected in time"));
    }
    int socket = ::accept4(mListener, nullptr, nullptr, SOCK_CLOEXEC);
    if (socket < 0) {
        fail("Could not accept a connection");
    }
    int yes = 1;
    ::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    return std::make_unique<TestServerConnection>(socket);
}

} // namespace modrix::testserver
