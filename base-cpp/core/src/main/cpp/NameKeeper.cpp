#include "base/core/NameKeeper.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <semaphore.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace base::core {

namespace {

// One message per name: '+' (created) or '-' (removed), the kind, the system
// name, NUL-padded. A sequenced-packet socket keeps each message whole
// whichever thread sends it, and a send to a keeper that is gone fails
// instead of raising SIGPIPE.
constexpr size_t recordSize = 64;
constexpr size_t maxNameLength = recordSize - 3;
// Names listed at once; a name created while the list is full is not kept.
constexpr size_t capacity = 1024;

std::atomic<int> keeperSocket{-1};

void removeFromSystem(char kind, const char* name)
{
    if (kind == char(NameKeeper::Kind::sharedMemory)) {
        ::shm_unlink(name);
    } else if (kind == char(NameKeeper::Kind::semaphore)) {
        ::sem_unlink(name);
    }
}

// The keeper's whole life. Only calls that are safe in a fork of a process
// with threads; the list lies in static storage, untouched by the creator.
[[noreturn]] void keep(int socket)
{
    static char listed[capacity][recordSize];
    for (;;) {
        char record[recordSize + 1];
        const ssize_t n = ::recv(socket, record, sizeof record, 0);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break; // every writing end is closed: the creator has ended
        }
        if (size_t(n) != recordSize || record[recordSize - 1] != '\0') {
            continue;
        }
        if (record[0] == '+') {
            for (char* entry : listed) {
                if (entry[0] == '\0') {
                    std::memcpy(entry, record + 1, recordSize - 1);
                    break;
                }
            }
        } else if (record[0] == '-') {
            for (char* entry : listed) {
                if (std::memcmp(entry, record + 1, recordSize - 1) == 0) {
                    entry[0] = '\0';
                    break;
                }
            }
        }
    }
    for (const char* entry : listed) {
        if (entry[0] != '\0') {
            removeFromSystem(entry[0], entry + 1);
        }
    }
    ::_exit(0);
}

void tell(char change, NameKeeper::Kind kind, const std::string& systemName)
{
    const int socket = keeperSocket.load(std::memory_order_acquire);
    if (socket < 0 || systemName.empty() || systemName.size() > maxNameLength) {
        return;
    }
    char record[recordSize] = {};
    record[0] = change;
    record[1] = char(kind);
    std::memcpy(record + 2, systemName.data(), systemName.size());
    // Never waits: a keeper that is stopped, or gone, does not hold up the
    // creator; a message it has no room for is lost (that name is not kept,
    // or is removed once more, in vain).
    while (::send(socket, record, recordSize, MSG_NOSIGNAL | MSG_DONTWAIT) < 0 && errno == EINTR) {
    }
}

} // namespace

bool NameKeeper::start() noexcept
{
    if (keeperSocket.load(std::memory_order_acquire) >= 0) {
        return true;
    }
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) {
        return false;
    }
    const pid_t keeper = ::fork();
    if (keeper == 0) {
        // Signals sent to the creator's whole process group (a terminal's
        // interrupt, a supervisor's SIGTERM) must not end the keeper before
        // its creator: it goes when the creator has gone.
        for (const int ignored : {SIGINT, SIGQUIT, SIGTERM, SIGHUP}) {
            ::signal(ignored, SIG_IGN);
        }
        ::prctl(PR_SET_NAME, "name-keeper");
        // It holds nothing of the creator's (no pipe a peer waits to see
        // closed, no listening socket, no working directory) but its end of
        // the socket.
        int socket = ends[0];
        if (socket < 3) {
            socket = ::fcntl(socket, F_DUPFD_CLOEXEC, 3);
        }
        if (socket < 0 || ::chdir("/") != 0) {
            ::_exit(1);
        }
        const int devNull = ::open("/dev/null", O_RDWR | O_CLOEXEC);
        for (int standard = 0; standard < 3 && devNull >= 0; ++standard) {
            ::dup2(devNull, standard);
        }
        ::syscall(SYS_close_range, 3U, unsigned(socket) - 1, 0U);
        ::syscall(SYS_close_range, unsigned(socket) + 1, ~0U, 0U);
        // Only now does it hold nothing else: the creator goes on once told.
        const char ready = 'r';
        if (::send(socket, &ready, 1, MSG_NOSIGNAL) != 1) {
            ::_exit(1);
        }
        keep(socket);
    }
    ::close(ends[0]);
    if (keeper < 0) {
        ::close(ends[1]);
        return false;
    }
    // Until the keeper has closed what it inherited, it would hold the
    // creator's descriptors (a pipe a peer waits to see closed) past the
    // creator's end.
    char ready = 0;
    ssize_t got;
    while ((got = ::recv(ends[1], &ready, 1, 0)) < 0 && errno == EINTR) {
    }
    if (got != 1 || ready != 'r') {
        ::close(ends[1]);
        return false;
    }
    keeperSocket.store(ends[1], std::memory_order_release);
    return true;
}

void NameKeeper::created(Kind kind, const std::string& systemName) noexcept
{
    tell('+', kind, systemName);
}

void NameKeeper::removed(Kind kind, const std::string& systemName) noexcept
{
    tell('-', kind, systemName);
}

} // namespace base::core
