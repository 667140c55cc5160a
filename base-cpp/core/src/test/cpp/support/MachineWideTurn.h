#pragma once

// One holder at a time on the whole machine for something every test run
// shares whatever its build tree (a name the code under test claims for the
// machine, the JACK library's one registry): test programs of several trees
// run at once. The turn is a bound abstract socket name, which nothing else
// can bind meanwhile and which goes with its process however that ends, so a
// killed test leaves nothing behind and blocks no later one.

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace base::core::test {

class MachineWideTurn {
public:
    // Waits until the turn is free, at most `patience` (a stuck holder must
    // not hang every later test); held() tells whether it came.
    explicit MachineWideTurn(const std::string& name, std::chrono::seconds patience = std::chrono::seconds(240)) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const size_t length = std::min(name.size(), sizeof(address.sun_path) - 1);
        std::memcpy(address.sun_path + 1, name.data(), length);
        const auto size = socklen_t(offsetof(sockaddr_un, sun_path) + 1 + length);
        const auto deadline = std::chrono::steady_clock::now() + patience;
        while ((fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)) >= 0) {
            if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), size) == 0) {
                return;
            }
            ::close(fd);
            fd = -1;
            if (std::chrono::steady_clock::now() > deadline) {
                return;
            }
            // The holder's end frees the name without telling anyone.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    ~MachineWideTurn() {
        if (fd >= 0) {
            ::close(fd);
        }
    }
    MachineWideTurn(const MachineWideTurn&) = delete;
    MachineWideTurn& operator=(const MachineWideTurn&) = delete;

    bool held() const { return fd >= 0; }

private:
    int fd = -1;
};

} // namespace base::core::test
