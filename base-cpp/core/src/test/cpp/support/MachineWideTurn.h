#pragma once

// One holder at a time on the whole machine for something every test run
// shares whatever its build tree (a name the code under test claims for the
// machine, the JACK library's one registry): test programs of several trees
// run at once, and the turn goes in order of arrival.
//
// The turn is a listening socket bound to an abstract name. Its holder owns
// the socket; one who waits connects to it and so joins the socket's queue
// of connections, which the kernel keeps in order of arrival. Letting go, the
// holder sends the socket itself over the first connection still waiting, so
// the first to come is the next to hold it, and a holder that wants it again
// queues behind everyone who came meanwhile. A holder that ends however it
// ends (killed too) closes the socket: the name is free at once, the queued
// connections end, and their waiters start again. Abstract names and sockets
// go with their processes, so nothing is left behind.
//
// Life cycle: the constructor waits for the turn (or throws when its patience
// runs out); the destructor hands it on. A process holds any one turn once.

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <system_error>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace base::core::test {

class MachineWideTurn {
public:
    // Waits for the turn behind those who came first, at most `patience` (a
    // stuck holder must not hang every later test). Throws
    // std::runtime_error naming the turn when the patience runs out, and
    // std::system_error when no socket can be made. A wait of a second or
    // more is told on stderr (how long runs of others kept this one back).
    explicit MachineWideTurn(const std::string& name, std::chrono::seconds patience = std::chrono::seconds(240))
        : turnName(name)
    {
        address.sun_family = AF_UNIX;
        const size_t length = std::min(name.size(), sizeof(address.sun_path) - 1);
        std::memcpy(address.sun_path + 1, name.data(), length);
        addressSize = socklen_t(offsetof(sockaddr_un, sun_path) + 1 + length);
        const auto came = std::chrono::steady_clock::now();
        const auto deadline = came + patience;
        while ((fd = takeOrWait(deadline)) < 0) {
        }
        holder = ::getpid();
        const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - came);
        if (waited >= std::chrono::seconds(1)) {
            std::fprintf(stderr, "Waited %.1f s for the machine-wide turn \"%s\"\n", double(waited.count()) / 1000.0,
                         turnName.c_str());
        }
    }
    // Hands the turn to the first one still waiting, or frees it.
    ~MachineWideTurn()
    {
        // A child forked meanwhile that ends with its destructors run does
        // not give away what its parent still holds.
        for (; ::getpid() == holder;) {
            pollfd pending{fd, POLLIN, 0};
            if (::poll(&pending, 1, 0) != 1) {
                break; // no one waits
            }
            const int next = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (next < 0) {
                if (errno == EINTR || errno == ECONNABORTED) {
                    continue;
                }
                break;
            }
            // Fails when that one gave up waiting meanwhile: the next, then.
            const bool handed = sendSocket(next);
            ::close(next);
            if (handed) {
                break;
            }
        }
        ::close(fd);
    }
    MachineWideTurn(const MachineWideTurn&) = delete;
    MachineWideTurn& operator=(const MachineWideTurn&) = delete;

private:
    // The turn's socket once this process holds it; -1 to go round again
    // (the holder ended without handing it on, or the name was free but
    // taken first by another).
    int takeOrWait(std::chrono::steady_clock::time_point deadline)
    {
        const int own = makeSocket();
        if (::bind(own, reinterpret_cast<const sockaddr*>(&address), addressSize) == 0) {
            if (::listen(own, SOMAXCONN) == 0) {
                return own;
            }
            ::close(own);
            throw std::system_error(errno, std::generic_category(), "listen on the turn " + turnName);
        }
        ::close(own);
        const int queued = makeSocket();
        if (::connect(queued, reinterpret_cast<const sockaddr*>(&address), addressSize) != 0) {
            const int error = errno;
            ::close(queued);
            if (error != ECONNREFUSED && error != EAGAIN) {
                throw std::system_error(error, std::generic_category(), "connect to the turn " + turnName);
            }
            // Freed meanwhile (take it), or bound by a newcomer not yet
            // listening: the moment between its two calls.
            if (std::chrono::steady_clock::now() > deadline) {
                throw impatient();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            return -1;
        }
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            pollfd handed{queued, POLLIN, 0};
            const int ready = left.count() > 0 ? ::poll(&handed, 1, int(std::min<int64_t>(left.count(), 60'000))) : 0;
            if (ready < 0 && errno == EINTR) {
                continue;
            }
            if (ready == 0 && std::chrono::steady_clock::now() < deadline) {
                continue;
            }
            if (ready <= 0) {
                ::close(queued);
                throw impatient();
            }
            const int turn = receiveSocket(queued);
            ::close(queued);
            return turn;
        }
    }

    std::runtime_error impatient() const
    {
        return std::runtime_error("the machine-wide turn \"" + turnName + "\" did not come in time: another test run "
                                  "held it or queued for it that long");
    }

    static int makeSocket()
    {
        const int made = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (made < 0) {
            throw std::system_error(errno, std::generic_category(), "socket for a machine-wide turn");
        }
        return made;
    }

    // One byte with room for one descriptor beside it: the form the turn is
    // handed over in, the same for the sender and the receiver.
    struct DescriptorMessage {
        char byte = 1;
        iovec data{&byte, 1};
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
        msghdr message{};

        DescriptorMessage()
        {
            message.msg_iov = &data;
            message.msg_iovlen = 1;
            message.msg_control = control;
            message.msg_controllen = sizeof(control);
        }
        DescriptorMessage(const DescriptorMessage&) = delete;
        DescriptorMessage& operator=(const DescriptorMessage&) = delete;
    };

    bool sendSocket(int connection) const
    {
        DescriptorMessage handOver;
        cmsghdr* header = CMSG_FIRSTHDR(&handOver.message);
        header->cmsg_level = SOL_SOCKET;
        header->cmsg_type = SCM_RIGHTS;
        header->cmsg_len = CMSG_LEN(sizeof(int));
        std::memcpy(CMSG_DATA(header), &fd, sizeof(int));
        ssize_t sent;
        while ((sent = ::sendmsg(connection, &handOver.message, MSG_NOSIGNAL)) < 0 && errno == EINTR) {
        }
        return sent == 1;
    }

    // The socket the holder handed over, when it is the turn's own (bound
    // to its name and listening); -1 when the connection ended without one
    // (the holder ended) or brought anything else.
    int receiveSocket(int connection) const
    {
        DescriptorMessage handOver;
        msghdr& message = handOver.message;
        ssize_t got;
        while ((got = ::recvmsg(connection, &message, MSG_CMSG_CLOEXEC)) < 0 && errno == EINTR) {
        }
        int turn = -1;
        for (cmsghdr* header = got == 1 ? CMSG_FIRSTHDR(&message) : nullptr; header != nullptr;
             header = CMSG_NXTHDR(&message, header)) {
            if (header->cmsg_level == SOL_SOCKET && header->cmsg_type == SCM_RIGHTS &&
                header->cmsg_len == CMSG_LEN(sizeof(int))) {
                std::memcpy(&turn, CMSG_DATA(header), sizeof(int));
            }
        }
        if (turn >= 0 && !isTheTurn(turn)) {
            ::close(turn);
            turn = -1;
        }
        return turn;
    }

    bool isTheTurn(int socket) const
    {
        sockaddr_un bound{};
        socklen_t size = sizeof(bound);
        int listening = 0;
        socklen_t flagSize = sizeof(listening);
        return ::getsockname(socket, reinterpret_cast<sockaddr*>(&bound), &size) == 0 && size == addressSize &&
               std::memcmp(&bound, &address, size) == 0 &&
               ::getsockopt(socket, SOL_SOCKET, SO_ACCEPTCONN, &listening, &flagSize) == 0 && listening != 0;
    }

    std::string turnName;
    sockaddr_un address{};
    socklen_t addressSize = 0;
    int fd = -1;
    pid_t holder = 0;
};

} // namespace base::core::test
