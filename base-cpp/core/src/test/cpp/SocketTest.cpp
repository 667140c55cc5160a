#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "base/core/Exception.h"
#include "base/core/Socket.h"
#include "base/core/StringBuilder.h"
#include "IoTestSupport.h"

using namespace base::core;

namespace {

using Bytes = std::vector<uint8_t>;

// A one-connection server on a loopback address: it reads exactly `expect`
// bytes, records them, sends `reply` and closes the connection (or keeps it
// open until released when keepOpen is set).
class Listener {
public:
    explicit Listener(int family) : family(family) {
        fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            return;
        }
        const int on = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        bool bound;
        if (family == AF_INET6) {
            ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
            sockaddr_in6 a{};
            a.sin6_family = AF_INET6;
            a.sin6_addr = in6addr_loopback;
            bound = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        } else {
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            bound = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        }
        if (!bound || ::listen(fd, 4) != 0) {
            ::close(fd);
            fd = -1;
            return;
        }
        sockaddr_storage a{};
        socklen_t length = sizeof a;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length);
        port = ntohs(family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&a)->sin6_port
                                        : reinterpret_cast<sockaddr_in*>(&a)->sin_port);
    }
    ~Listener() {
        if (server.joinable()) {
            server.join();
        }
        if (fd >= 0) {
            ::close(fd);
        }
    }

    bool ok() const { return fd >= 0; }

    // Serves one connection on a thread of its own.
    void serve(size_t expect, Bytes reply) {
        server = std::thread([this, expect, reply] {
            const int c = ::accept(fd, nullptr, nullptr);
            if (c < 0) {
                return;
            }
            received.resize(expect);
            size_t got = 0;
            while (got < expect) {
                const ssize_t n = ::recv(c, received.data() + got, expect - got, 0);
                if (n <= 0) {
                    break;
                }
                got += size_t(n);
            }
            received.resize(got);
            if (!reply.empty()) {
                ::send(c, reply.data(), reply.size(), MSG_NOSIGNAL);
            }
            ::close(c);
        });
    }

    // The bytes the client sent; waits for the serving thread.
    const Bytes& bytes() {
        server.join();
        return received;
    }

    int family;
    int fd = -1;
    int port = 0;
    std::thread server;
    Bytes received;
};

Bytes stringOnStream(const char* text) {
    const uint32_t n = uint32_t(std::strlen(text));
    Bytes b;
    for (int shift = 24; shift >= 0; shift -= 8) {
        b.push_back(uint8_t(n >> shift));
    }
    for (uint32_t i = 0; i < n; ++i) {
        b.push_back(uint8_t(text[i]));
    }
    return b;
}

Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& p : parts) {
        all.insert(all.end(), p.begin(), p.end());
    }
    return all;
}

} // namespace

TEST(SocketHandshake, SendsPinnedBytesAndReadsTheAnswer) {
    const Bytes refusal = concat({{0x01}, stringOnStream("No such service")});
    struct Row {
        const char* what;
        bool byName;
        const char* path;
        const char* name;
        int32_t id;
        Bytes expected;
        Bytes reply;
        const char* error; // null: accepted
    };
    const Row rows[] = {
        {"by name, accepted", true, "a", "b", 0,
         {0x69, 0x62, 0xE3, 0x44, 0x02, 0x00, 0x00, 0x00, 0x01, 0x61, 0x00, 0x00, 0x00, 0x01, 0x62}, {0x00}, nullptr},
        {"by name, refused", true, "a", "b", 0,
         {0x69, 0x62, 0xE3, 0x44, 0x02, 0x00, 0x00, 0x00, 0x01, 0x61, 0x00, 0x00, 0x00, 0x01, 0x62}, refusal,
         "No such service"},
        {"by id, accepted", false, nullptr, nullptr, 5, {0x69, 0x62, 0xE3, 0x44, 0x03, 0x00, 0x00, 0x00, 0x05},
         {0x00}, nullptr},
        {"by id, refused", false, nullptr, nullptr, 5, {0x69, 0x62, 0xE3, 0x44, 0x03, 0x00, 0x00, 0x00, 0x05},
         refusal, "No such service"},
        {"by id, other answer", false, nullptr, nullptr, 0x01020304,
         {0x69, 0x62, 0xE3, 0x44, 0x03, 0x01, 0x02, 0x03, 0x04}, {0x07}, "Unexpected response from server"},
        {"real service", true, "modrix/tamso_engine_configuration.engine_configuration", "engine_configuration", 0,
         concat({{0x69, 0x62, 0xE3, 0x44, 0x02},
                 stringOnStream("modrix/tamso_engine_configuration.engine_configuration"),
                 stringOnStream("engine_configuration")}),
         {0x00}, nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Listener listener(AF_INET);
        ASSERT_TRUE(listener.ok());
        listener.serve(row.expected.size(), row.reply);
        SmartPtr<Socket> socket = Socket::connect(String("127.0.0.1"), listener.port);
        String error;
        try {
            if (row.byName) {
                socket->requestService(String(row.path), String(row.name));
            } else {
                socket->requestServiceById(row.id);
            }
        } catch (const IOException& e) {
            error = e.getMessage();
        }
        EXPECT_EQ(listener.bytes(), row.expected);
        EXPECT_EQ(error, String(row.error));
    }
}

TEST(Socket, ReadAfterPeerClosedIsConnectionClosed) {
    Listener listener(AF_INET);
    ASSERT_TRUE(listener.ok());
    listener.serve(0, {0x2A});
    SmartPtr<Socket> socket = Socket::connect(String("127.0.0.1"), listener.port);
    EXPECT_EQ(socket->getInputStream()->readByte(), 0x2A);
    listener.bytes();
    uint8_t b;
    EXPECT_THROW(socket->read(&b, 1), ConnectionClosedException);
    EXPECT_THROW(socket->getInputStream()->readByte(), ConnectionClosedException);
}

TEST(Socket, ConnectsToLocalhostListeningOnlyOnIpv6) {
    Listener listener(AF_INET6);
    if (!listener.ok()) {
        GTEST_SKIP() << "no IPv6 loopback on this machine";
    }
    listener.serve(4, {});
    SmartPtr<Socket> socket = Socket::connect(String(), listener.port);
    socket->getOutputStream()->writeInt32(0x01020304);
    socket->getOutputStream()->flush();
    EXPECT_EQ(listener.bytes(), (Bytes{1, 2, 3, 4}));
}

TEST(Socket, NoServerGivesOneLinePerHost) {
    int port;
    {
        Listener probe(AF_INET); // a port that was free a moment ago
        ASSERT_TRUE(probe.ok());
        port = probe.port;
    }
    try {
        Socket::connectToLocalhost(port);
        FAIL() << "connected without a server";
    } catch (const IOException& e) {
        const std::string message = e.getMessage().toStdString();
        const std::string head = "Could not create local client socket for port " + std::to_string(port) + ":\n";
        EXPECT_EQ(message.rfind(head, 0), 0u) << message;
        const size_t first = message.find("Could not connect to 127.0.0.1: Could not connect: ");
        const size_t second = message.find("\nCould not connect to localhost: Could not connect: ");
        const size_t third = message.find("\nCould not connect to ::1: ");
        EXPECT_EQ(first, head.size()) << message;
        EXPECT_NE(second, std::string::npos) << message;
        EXPECT_NE(third, std::string::npos) << message;
        EXPECT_LT(second, third);
        EXPECT_EQ(message.back(), '\n');
    }
}
