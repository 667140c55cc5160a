#pragma once

// A private JACK server for one test: jackd on the dummy backend (no sound
// hardware, no real-time scheduling) under a name of its own, so tests never
// meet a user's server or each other's. The environment it sets
// (JACK_DEFAULT_SERVER, JACK_NO_AUDIO_RESERVATION, JACK_NO_START_SERVER) makes
// every JACK client of this process and of the tools it runs talk to this
// server and never start one by itself. Stopped and reaped on destruction;
// jackd removes its own shared memory and sockets when it ends on SIGTERM,
// and the shared-memory registry and the clients' metadata database are
// removed when the last process using them ends (see cleanUpAtExit).
//
// A test that dies without unwinding still ends its server: the server gets
// SIGTERM when the thread that started it ends (PR_SET_PDEATHSIG), and a
// keeper process started beside it continues it then (SIGCONT), since a test
// may have it stopped (SIGSTOP, a stalled server) and a stopped process
// leaves SIGTERM pending for good.

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstddef>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <pthread.h>
#include <string>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "support/MachineWideTurn.h"

namespace base::core::test {

class JackServer {
public:
    // Starts `jackd -n <name> --no-realtime -d dummy -r <rate> -p <period>`
    // and waits until jack_lsp answers; running() is false when it did not
    // come up (tests then skip). Waits first for the machine-wide turn
    // (below) and throws std::runtime_error naming it when it does not come.
    explicit JackServer(int rate = 48000, int period = 256) : rate(rate), period(period) {
        static std::atomic<int> counter{0};
        serverName = "quonta-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
        cleanUpAtExit();
        holdServerTurn(true);
        removeLeftoversOfKilledTests();
        freePlacesOfKilledTests();
        makeCurrent();
        start();
    }

    ~JackServer() {
        stop();
        if (killed) {
            // A killed server stays in libjack's registry of servers, whose
            // few places no other server reclaims: one run under its name
            // takes its place back, and its end gives it up.
            start();
            stop();
        }
        holdServerTurn(false);
    }
    JackServer(const JackServer&) = delete;
    JackServer& operator=(const JackServer&) = delete;

    bool running() const { return up; }
    const std::string& name() const { return serverName; }
    // jackd's process (a test stops and continues it to stall the server);
    // 0 when it is not running.
    pid_t processId() const { return pid; }

    // A name for a JACK client of the test's own (a peer, a recorder): the
    // stem and this process's id. libjack gives each client a notification
    // socket named after the client alone (/dev/shm/jack_<client>_<uid>_0),
    // whatever its server, and a client being opened first unlinks that path:
    // two processes opening clients of one name at once, each on its own
    // server, take each other's socket, and one open fails (JackFailure |
    // JackServerError) or a client opens whose notifications go to the other
    // process. The server makes names unique only among its own clients.
    static std::string clientName(const std::string& stem) { return stem + "-" + std::to_string(::getpid()); }

    // Points this process's JACK clients (and the children it starts) here.
    void makeCurrent() const {
        ::setenv("JACK_DEFAULT_SERVER", serverName.c_str(), 1);
        ::setenv("JACK_NO_AUDIO_RESERVATION", "1", 1);
        ::setenv("JACK_NO_START_SERVER", "1", 1);
    }

    // Runs a JACK tool (jack_lsp, jack_bufsize 512, ...) against this server,
    // output discarded; its exit code, or -1 when it could not run.
    int runTool(const std::vector<std::string>& argv) const {
        const pid_t child = spawn(argv, false);
        if (child <= 0) {
            return -1;
        }
        int status = 0;
        while (::waitpid(child, &status, 0) < 0) {
            if (errno != EINTR) {
                return -1;
            }
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // Ends the server (SIGTERM) and reaps it; what its clients see as a
    // server shutdown. Nothing when already stopped.
    void stop() { end(SIGTERM); }

    // Ends the server as a crash would (SIGKILL: it removes nothing of its
    // own) and reaps it; its clients see their server fail. A start under
    // this name clears what it left (the fixture's end makes one if the test
    // did not).
    void kill() {
        killed = killed || pid > 0;
        end(SIGKILL);
    }

    // Starts the server again under the same name, after a stop or a kill;
    // running() tells whether it came up.
    void restart() {
        end(SIGTERM);
        start();
        killed = killed && !up;
    }

    // A test killed half-way (no unwinding, no exit handlers) takes its
    // server with it (the server ends on SIGTERM and removes its own
    // entries), but the semaphores of that test's own clients stay: the
    // next fixture on the machine removes those of every server whose test
    // has ended. The test's process id is in the server's name.
    static void removeLeftoversOfKilledTests() {
        removeSemaphores([](const std::string& server) {
            const std::string prefix = "quonta-test-";
            if (server.rfind(prefix, 0) != 0) {
                return false;
            }
            const pid_t owner = pid_t(std::atol(server.c_str() + prefix.size()));
            return owner > 0 && ::kill(owner, 0) != 0 && errno == ESRCH;
        });
    }

    // A server listed in libjack's registry of servers.
    struct RegisteredServer {
        pid_t pid;
        std::string name; // the server's own name
    };
    // The registry's places taken by servers of this user, whether they still
    // run or not. Empty when there is no registry or it is not laid out as
    // libjack 1.9 lays it out: a 24-byte header beginning "KCAJ" and giving
    // the size of header and places at 16, then 8 places of a pid and a
    // 256-byte name "jack-<uid>:<server>:".
    static std::vector<RegisteredServer> registeredServers() {
        constexpr size_t header = 24, place = 264, places = 8;
        std::vector<RegisteredServer> found;
        const int fd = ::open("/dev/shm/jack-shm-registry", O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            return found;
        }
        char bytes[header + places * place] = {};
        size_t got = 0;
        for (ssize_t n = 0; got < sizeof(bytes) && (n = ::read(fd, bytes + got, sizeof(bytes) - got)) != 0;) {
            if (n < 0 && errno != EINTR) {
                break;
            }
            got += n > 0 ? size_t(n) : 0;
        }
        ::close(fd);
        int32_t laidOut = 0;
        std::memcpy(&laidOut, bytes + 16, sizeof(laidOut));
        if (got < sizeof(bytes) || std::memcmp(bytes, "KCAJ", 4) != 0 || laidOut != int32_t(sizeof(bytes))) {
            return found;
        }
        const std::string prefix = "jack-" + std::to_string(::getuid()) + ":";
        for (size_t i = 0; i < places; ++i) {
            const char* at = bytes + header + i * place;
            int32_t pid = 0;
            std::memcpy(&pid, at, sizeof(pid));
            const std::string name(at + 4, ::strnlen(at + 4, place - 4));
            if (pid > 0 && name.size() > prefix.size() + 1 && name.rfind(prefix, 0) == 0 && name.back() == ':') {
                found.push_back({pid_t(pid), name.substr(prefix.size(), name.size() - prefix.size() - 1)});
            }
        }
        return found;
    }

    // The JACK library keeps the shared-memory registry mapped for the rest of
    // the process, and every server on the machine shares it: the registry
    // and the clients' metadata database (one directory per user) go only
    // when the last process using this fixture ends and no other server runs.
    // Each such process holds a shared lock on a file next to them for its
    // whole life; the one that gets the lock alone at its end removes them.
    // Also for tests that open JACK clients without a server of their own.
    static void cleanUpAtExit() {
        static int lockFd = -1;
        if (lockFd >= 0) {
            return;
        }
        for (;;) {
            lockFd = ::open(lockPath, O_RDWR | O_CREAT | O_CLOEXEC, 0600);
            if (lockFd < 0) {
                return;
            }
            while (::flock(lockFd, LOCK_SH) != 0 && errno == EINTR) {
            }
            // The file may have been removed while this process waited.
            struct stat held {}, named {};
            if (::fstat(lockFd, &held) == 0 && ::stat(lockPath, &named) == 0 && held.st_ino == named.st_ino) {
                break;
            }
            ::close(lockFd);
        }
        std::atexit([] {
            if (::flock(lockFd, LOCK_EX | LOCK_NB) != 0 || otherJackServerLeft()) {
                return;
            }
            ::unlink("/dev/shm/jack-shm-registry");
            const std::string metadataDir = "/dev/shm/jack_db-" + std::to_string(::getuid());
            if (DIR* dir = ::opendir(metadataDir.c_str())) {
                while (const dirent* entry = ::readdir(dir)) {
                    const std::string n = entry->d_name;
                    if (n != "." && n != "..") {
                        ::unlink((metadataDir + "/" + n).c_str());
                    }
                }
                ::closedir(dir);
            }
            ::rmdir(metadataDir.c_str());
            ::unlink(lockPath);
        });
    }

private:
    static constexpr const char* lockPath = "/dev/shm/quonta-jack-fixture.lock";

    // A test process that died between kill() and its fixture's end left its
    // server's place in the registry taken, and a server reclaims a dead
    // place only under its own name: with all places so taken no server
    // starts on the machine. Under the machine-wide turn (no other fixture
    // starts a server meanwhile), each place of one of our servers whose
    // server and test have both ended is taken back as a server would: one
    // run under that name, ended by SIGTERM, which gives the place up.
    // Places of running servers, and of other names, are left alone.
    void freePlacesOfKilledTests() {
        const std::string ownName = serverName;
        for (const RegisteredServer& place : registeredServers()) {
            pid_t test = 0;
            if (!namesAServerOfOurs(place.name, test) || stillRuns(place.pid) || stillRuns(test)) {
                continue;
            }
            serverName = place.name;
            makeCurrent();
            start();
            end(SIGTERM);
        }
        serverName = ownName;
        removeSocketsOfKilledServers();
    }

    // A killed server's socket (/dev/shm/jack_<server>_<uid>_0) outlives its
    // place when the registry went first (the last fixture's end removes it
    // while no server runs): one of ours whose test has ended and on which
    // no one listens is removed.
    static void removeSocketsOfKilledServers() {
        DIR* dir = ::opendir("/dev/shm");
        if (!dir) {
            return;
        }
        const std::string end = "_" + std::to_string(::getuid()) + "_0";
        while (const dirent* entry = ::readdir(dir)) {
            const std::string n = entry->d_name;
            pid_t test = 0;
            if (n.rfind("jack_", 0) != 0 || n.size() <= 5 + end.size() || n.compare(n.size() - end.size(), end.size(), end) != 0 ||
                !namesAServerOfOurs(n.substr(5, n.size() - 5 - end.size()), test) || stillRuns(test)) {
                continue;
            }
            const std::string path = "/dev/shm/" + n;
            struct stat info {};
            if (::lstat(path.c_str(), &info) != 0 || !S_ISSOCK(info.st_mode) || path.size() >= sizeof(sockaddr_un::sun_path)) {
                continue;
            }
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            std::memcpy(address.sun_path, path.c_str(), path.size());
            // Without blocking: a listener whose queue is full (a stopped
            // server, earlier probes never accepted) would hold a blocking
            // connect, and with it the machine-wide turn, for good. A full
            // queue (EAGAIN) still means someone listens.
            const int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
            if (probe >= 0 && ::connect(probe, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 &&
                errno == ECONNREFUSED) {
                ::unlink(path.c_str());
            }
            if (probe >= 0) {
                ::close(probe);
            }
        }
        ::closedir(dir);
    }

    // Whether `name` is one of ours, quonta-test-<test's pid>-<count>.
    static bool namesAServerOfOurs(const std::string& name, pid_t& test) {
        const std::string prefix = "quonta-test-";
        const size_t dash = name.find('-', prefix.size());
        const auto digits = [&](size_t from, size_t to) {
            return to > from && name.find_first_not_of("0123456789", from) >= to;
        };
        if (name.rfind(prefix, 0) != 0 || dash == std::string::npos || !digits(prefix.size(), dash) ||
            !digits(dash + 1, name.size()) || dash - prefix.size() > 9) {
            return false;
        }
        test = pid_t(std::atol(name.c_str() + prefix.size()));
        return test > 0;
    }

    // A zombie still counts (a signal reaches it): its place waits for a
    // later fixture.
    static bool stillRuns(pid_t pid) { return ::kill(pid, 0) == 0 || errno != ESRCH; }

    // `jackd -n <name> --no-realtime -d dummy -r <rate> -p <period>`, waited
    // for until jack_lsp answers.
    void start() {
        const std::string rateText = std::to_string(rate);
        const std::string periodText = std::to_string(period);
        pid = spawn({"jackd", "-n", serverName, "--no-realtime", "-d", "dummy", "-r", rateText, "-p", periodText},
                    true);
        if (pid <= 0) {
            pid = 0;
            return;
        }
        keeper = spawnKeeper(pid);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        while (std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            if (::waitpid(pid, &status, WNOHANG) == pid) {
                pid = 0; // ended on its own: it failed to start
                end(SIGTERM);
                return;
            }
            if (runTool({"jack_lsp"}) == 0) {
                up = true;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        end(SIGTERM);
    }

    void end(int signal) {
        if (keeper > 0) {
            // Ended first: it signals the server's pid, which is free for
            // reuse once the server is reaped.
            ::kill(keeper, SIGKILL);
            while (::waitpid(keeper, nullptr, 0) < 0 && errno == EINTR) {
            }
            keeper = 0;
        }
        if (pid > 0) {
            ::kill(pid, signal);
            while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
            }
            pid = 0;
            // A client still connected when the server ends leaves its
            // semaphore behind (the server removes it only on a client's close).
            removeSemaphores([&](const std::string& server) { return server == serverName; });
        }
        up = false;
    }

    // One private server at a time on the whole machine, whatever runs the
    // tests: servers side by side share more than the library's registry.
    // Each JACK client's notification socket is named after the client alone
    // (see clientName), and the engine's clients have fixed names, so two
    // tests opening them at once on two servers take each other's socket:
    // one open fails, or a client's notifications (a server shutdown among
    // them) reach the other test's process. The turn is the process's while
    // any of its fixtures lives (a test may start a second server while its
    // first still exists). The patience covers a queue of ten runs' JACK tests on a loaded
    // machine and ends before ctest's five minutes for a test: a turn that
    // does not come fails the test (naming the turn) rather than letting it
    // run beside another.
    static void holdServerTurn(bool take) {
        static std::unique_ptr<MachineWideTurn> turn;
        static int holders = 0;
        if (take) {
            if (holders == 0) {
                turn = std::make_unique<MachineWideTurn>("quonta-jack-fixture-turn", std::chrono::minutes(4));
            }
            ++holders;
            return;
        }
        if (--holders == 0) {
            turn = nullptr;
        }
    }

    // Removes the JACK semaphores ("jack_sem.<uid>_<server>_<client>") of
    // the servers `chosen` names.
    template <class Chosen>
    static void removeSemaphores(Chosen chosen) {
        DIR* dir = ::opendir("/dev/shm");
        if (!dir) {
            return;
        }
        const std::string start = "jack_sem." + std::to_string(::getuid()) + "_";
        while (const dirent* entry = ::readdir(dir)) {
            const std::string n = entry->d_name;
            if (n.rfind(start, 0) != 0) {
                continue;
            }
            // Our servers' names hold no underscore (other servers' may).
            const size_t end = n.find('_', start.size());
            if (end != std::string::npos && chosen(n.substr(start.size(), end - start.size()))) {
                ::unlink(("/dev/shm/" + n).c_str());
            }
        }
        ::closedir(dir);
    }

    pid_t spawn(const std::vector<std::string>& argv, bool server) const {
        std::vector<char*> args;
        for (const std::string& a : argv) {
            args.push_back(const_cast<char*>(a.c_str()));
        }
        args.push_back(nullptr);
        const pid_t parent = ::getpid();
        const pid_t child = ::fork();
        if (child == 0) {
            if (server) {
                // A test that dies without unwinding takes its server with
                // it, also one that died before the request was made.
                ::prctl(PR_SET_PDEATHSIG, SIGTERM);
                if (::getppid() != parent) {
                    ::_exit(127);
                }
            }
            const int devNull = ::open("/dev/null", O_RDWR);
            if (devNull >= 0) {
                ::dup2(devNull, 0);
                ::dup2(devNull, 1);
                ::dup2(devNull, 2);
            }
            ::execvp(args[0], args.data());
            ::_exit(127);
        }
        return child;
    }

    // A copy of this process that holds nothing (no descriptor, no program
    // of its own) and waits for the death signal of the thread that started
    // `server`, then continues the server so that its own death signal takes
    // effect also when it was stopped. Ended and reaped by stop().
    static pid_t spawnKeeper(pid_t server) {
        sigset_t term;
        sigemptyset(&term);
        sigaddset(&term, SIGTERM);
        sigset_t saved;
        // Blocked from the fork on: the signal then waits for sigwait
        // instead of ending the keeper before it continued the server.
        ::pthread_sigmask(SIG_BLOCK, &term, &saved);
        const pid_t parent = ::getpid();
        const pid_t child = ::fork();
        if (child == 0) {
            // Only async-signal-safe calls: the test may have threads.
            ::syscall(SYS_close_range, 3U, ~0U, 0U);
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
            if (::getppid() == parent) {
                int signal = 0;
                ::sigwait(&term, &signal);
            }
            ::kill(server, SIGCONT);
            ::_exit(0);
        }
        ::pthread_sigmask(SIG_SETMASK, &saved, nullptr);
        return child > 0 ? child : 0;
    }

    // True while any jackd runs (this fixture's or anyone's): the registry
    // is theirs too.
    static bool otherJackServerLeft() {
        DIR* dir = ::opendir("/proc");
        if (!dir) {
            return true;
        }
        bool found = false;
        while (const dirent* entry = ::readdir(dir)) {
            if (entry->d_name[0] < '1' || entry->d_name[0] > '9') {
                continue;
            }
            char comm[64] = {};
            const std::string path = std::string("/proc/") + entry->d_name + "/comm";
            const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0) {
                continue;
            }
            const ssize_t n = ::read(fd, comm, sizeof(comm) - 1);
            ::close(fd);
            if (n > 0 && std::string(comm, size_t(n)) == "jackd\n") {
                found = true;
                break;
            }
        }
        ::closedir(dir);
        return found;
    }

    std::string serverName;
    int rate;
    int period;
    pid_t pid = 0;
    pid_t keeper = 0;
    bool up = false;
    bool killed = false; // since the last start that came up
};

} // namespace base::core::test
