/*
 * Switches the calling thread to a fresh network namespace and back, keeping a descriptor of the
 * old one for the return. Each step that fails leaves the thread in its old namespace with
 * `entered` false.
 */
#include "tmo/test/PrivateNetwork.h"

#include <cstring>

#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tmo::test {

namespace {

bool loopbackUp()
{
    const int socket = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (socket < 0) {
        return false;
    }
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    bool up = ::ioctl(socket, SIOCGIFFLAGS, &request) == 0;
    if (up) {
        // The flags were read first so that the ones already set are kept.
        request.ifr_flags = short(request.ifr_flags | IFF_UP | IFF_RUNNING);
        up = ::ioctl(socket, SIOCSIFFLAGS, &request) == 0;
    }
    ::close(socket);
    return up;
}

} // namespace

PrivateNetwork::PrivateNetwork()
{
    // Namespaces belong to threads, so the path names this thread, not the process.
    previous = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    if (previous < 0) {
        return;
    }
    if (::unshare(CLONE_NEWNET) != 0) {
        ::close(previous);
        // Marks the descriptor as closed, or the destructor would close that number again.
        previous = -1;
        return;
    }
    entered = true;
    if (!loopbackUp()) {
        // A namespace without a usable interface is no place for the tests.
        ::setns(previous, CLONE_NEWNET);
        // `previous` stays open here; the destructor closes it without switching again.
        entered = false;
    }
}

PrivateNetwork::~PrivateNetwork()
{
    if (entered) {
        ::setns(previous, CLONE_NEWNET);
    }
    if (previous >= 0) {
        ::close(previous);
    }
}

} // namespace tmo::test
