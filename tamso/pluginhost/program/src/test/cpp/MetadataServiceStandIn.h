#pragma once

// The user interface's side of the plug-in metadata service for tests: a
// loopback listener that starts the host program in metadata mode, takes its
// service handshake by id and its client id, then sends commands and reads
// answers in the connection's big-endian form. Every read waits at most 30 s.
// The child is reaped by wait() or, still running, killed by the destructor.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "ProgramRun.h"
#include "support/TempDir.h"

namespace metadatatest {

class MetadataServiceStandIn {
public:
    static constexpr std::int32_t SERVICE_ID = 7;
    static constexpr std::int32_t CLIENT_ID = 42;

    explicit MetadataServiceStandIn(const std::string& program,
                                    const std::vector<std::pair<std::string, std::string>>& environment = {})
    {
        listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener, 4) != 0 ||
            ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            throw std::runtime_error("no listener");
        }
        const std::string port = std::to_string(ntohs(address.sin_port));
        pid = ::fork();
        if (pid == 0) {
            for (const auto& [name, value] : environment) {
                ::setenv(name.c_str(), value.c_str(), 1);
            }
            const int out = ::open(dir.file("out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            const int err = ::open(dir.file("err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ::dup2(out, 1);
            ::dup2(err, 2);
            const std::string service = std::to_string(SERVICE_ID);
            const std::string client = std::to_string(CLIENT_ID);
            ::execl(program.c_str(), program.c_str(), "metadata", port.c_str(), service.c_str(), client.c_str(),
                    static_cast<char*>(nullptr));
            ::_exit(127);
        }
    }

    ~MetadataServiceStandIn()
    {
        closeConnection();
        ::close(listener);
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }

    // Takes the connection and its handshake; answers status 0. The client id follows.
    void accept()
    {
        pollfd p{listener, POLLIN, 0};
        if (::poll(&p, 1, 30000) != 1) {
            throw std::runtime_error("no connection");
        }
        connection = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        const std::int32_t protocol = readInt32();
        const std::uint8_t kind = readByte();
        const std::int32_t id = readInt32();
        if (protocol != 0x6962E344 || kind != 3 || id != SERVICE_ID) {
            throw std::runtime_error("bad handshake");
        }
        send({0});
        clientId = readInt32();
    }

    void send(const std::vector<std::uint8_t>& bytes)
    {
        std::size_t sent = 0;
        while (sent < bytes.size()) {
            const ssize_t n = ::send(connection, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) {
                throw std::runtime_error("send failed");
            }
            sent += static_cast<std::size_t>(n);
        }
    }

    std::vector<std::uint8_t> read(std::size_t count)
    {
        std::vector<std::uint8_t> bytes(count);
        std::size_t got = 0;
        while (got < count) {
            pollfd p{connection, POLLIN, 0};
            if (::poll(&p, 1, 30000) != 1) {
                throw std::runtime_error("answer timed out");
            }
            const ssize_t n = ::recv(connection, bytes.data() + got, count - got, 0);
            if (n <= 0) {
                throw std::runtime_error("connection closed");
            }
            got += static_cast<std::size_t>(n);
        }
        return bytes;
    }
    std::uint8_t readByte() { return read(1)[0]; }
    std::int32_t readInt32()
    {
        const std::vector<std::uint8_t> b = read(4);
        return static_cast<std::int32_t>(std::uint32_t{b[0]} << 24 | std::uint32_t{b[1]} << 16 | std::uint32_t{b[2]} << 8 | b[3]);
    }
    // ASCII strings; a UTF-16 one is returned as "(utf16)" after its units.
    std::string readString()
    {
        const auto header = static_cast<std::uint32_t>(readInt32());
        if ((header & 0x80000000u) != 0) {
            read((header & 0x7FFFFFFFu) * 2);
            return "(utf16)";
        }
        const std::vector<std::uint8_t> b = read(header);
        return std::string(b.begin(), b.end());
    }
    // Nothing more arrives within the time (true), or something did.
    bool quiet(int milliseconds)
    {
        pollfd p{connection, POLLIN, 0};
        return ::poll(&p, 1, milliseconds) == 0;
    }

    void closeConnection()
    {
        if (connection >= 0) {
            ::close(connection);
            connection = -1;
        }
    }

    // Waits for the program to end; its exit code (-1000 after a signal).
    int wait()
    {
        int status = 0;
        ::waitpid(pid, &status, 0);
        pid = 0;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1000;
    }
    std::string out() const { return programtest::readWholeFile(dir.file("out")); }
    std::string err() const { return programtest::readWholeFile(dir.file("err")); }

    std::int32_t clientId = 0;

private:
    base::core::test::TempDir dir;
    int listener = -1;
    int connection = -1;
    pid_t pid = 0;
};

} // namespace metadatatest
