// The client guard with the real JACK client library: an open that the
// server drops half-way (as a starved jackd did) leaves libjack believing its
// server gone, so the process's next open would free every client still
// open. The guard tells their owners and lets no open reach the library until
// they are closed; an open that never reached a server changes nothing.

#include <gtest/gtest.h>

#include <jack/jack.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <poll.h>
#include <set>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <dirent.h>
#include <vector>

#include "engine/jack/JackClientGuard.h"
#include "support/FreshProgram.h"
#include "support/GuardedJackClient.h"
#include "support/JackServer.h"

namespace {

using base::core::test::JackServer;
using engine::JackClientGuard;

// A stand-in server that takes one open as far as libjack's notification
// thread and drops it there: it answers the client's name check, connects to
// the client's notification socket and hangs up, waits until that thread has
// ended (it then has marked the server gone for the process), and only then
// drops the open's request, which fails. The order is what the starved
// server's reset gave by chance. Speaks libjack 1.9.21's socket protocol:
// requests are a type, a length and a body; the name check's answer is a
// result, the name and a status.
class DroppingJackServer {
public:
    DroppingJackServer()
        : serverName("quonta-dropping-" + std::to_string(::getpid())), path(socketPath(serverName))
    {
        listening = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const sockaddr_un address = addressOf(path);
        ::unlink(path.c_str());
        if (listening < 0 || ::bind(listening, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 ||
            ::listen(listening, 4) != 0) {
            trouble = "cannot listen at " + path;
            return;
        }
        serving = std::thread([this] { serve(); });
    }
    ~DroppingJackServer()
    {
        if (serving.joinable()) {
            serving.join();
        }
        if (listening >= 0) {
            ::close(listening);
        }
        ::unlink(path.c_str());
    }

    const std::string& name() const { return serverName; }
    // After the open returned: whether it went as described above; why not.
    bool droppedOnceTheClientsThreadEnded()
    {
        if (serving.joinable()) {
            serving.join();
        }
        return dropped;
    }
    const std::string& whatWentWrong() const { return trouble; }

private:
    static constexpr uint32_t nameCheck = 22;
    static constexpr uint32_t clientOpen = 23;
    static constexpr size_t nameSize = 65;

    // libjack's sockets: /dev/shm/jack_<server or client>_<uid>_0.
    static std::string socketPath(const std::string& name)
    {
        return "/dev/shm/jack_" + name + "_" + std::to_string(::getuid()) + "_0";
    }
    static sockaddr_un addressOf(const std::string& path)
    {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
        return address;
    }
    static std::set<std::string> threadsOfThisProcess()
    {
        std::set<std::string> threads;
        if (DIR* dir = ::opendir("/proc/self/task")) {
            while (const dirent* entry = ::readdir(dir)) {
                if (entry->d_name[0] != '.') {
                    threads.insert(entry->d_name);
                }
            }
            ::closedir(dir);
        }
        return threads;
    }

    int acceptOne()
    {
        pollfd waiting{listening, POLLIN, 0};
        if (::poll(&waiting, 1, 60'000) != 1) {
            return -1;
        }
        const int connection = ::accept4(listening, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection >= 0) {
            const timeval patience{60, 0};
            ::setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof(patience));
        }
        return connection;
    }
    static bool readAll(int fd, void* into, size_t size)
    {
        auto* bytes = static_cast<char*>(into);
        while (size > 0) {
            const ssize_t n = ::read(fd, bytes, size);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                return false;
            }
            bytes += n;
            size -= size_t(n);
        }
        return true;
    }
    // One request's body, when its type is `type`.
    static bool request(int fd, uint32_t type, std::vector<char>& body)
    {
        uint32_t header[2] = {};
        if (!readAll(fd, header, sizeof(header)) || header[0] != type || header[1] > 4096) {
            return false;
        }
        body.resize(header[1]);
        return readAll(fd, body.data(), body.size());
    }

    void serve()
    {
        // The first connection only checks that a server listens.
        const int check = acceptOne();
        if (check < 0) {
            trouble = "no client came";
            return;
        }
        char ignored[64];
        while (::read(check, ignored, sizeof(ignored)) > 0) {
        }
        ::close(check);

        const int open = acceptOne();
        // No one else comes: gone also when the test dies half-way.
        ::unlink(path.c_str());
        if (open < 0) {
            trouble = "the client did not come back to open";
            return;
        }
        const std::set<std::string> before = threadsOfThisProcess();
        std::vector<char> body;
        if (!request(open, nameCheck, body) || body.size() < nameSize) {
            trouble = "no name check came";
            ::close(open);
            return;
        }
        const std::string client(body.data(), strnlen(body.data(), nameSize));
        char answer[4 + nameSize + 4] = {}; // result 0, the name as asked, status 0
        std::memcpy(answer + 4, body.data(), nameSize);
        if (::write(open, answer, sizeof(answer)) != ssize_t(sizeof(answer)) || !request(open, clientOpen, body)) {
            trouble = "no open request followed the name check";
            ::close(open);
            return;
        }
        std::vector<std::string> started;
        for (const std::string& thread : threadsOfThisProcess()) {
            if (before.count(thread) == 0) {
                started.push_back(thread);
            }
        }
        const int notification = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const sockaddr_un address = addressOf(socketPath(client));
        if (started.empty() ||
            ::connect(notification, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
            trouble = started.empty() ? "the open started no thread" : "cannot reach the client's notification socket";
            ::close(notification);
            ::close(open);
            return;
        }
        ::close(notification);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        const auto running = [&] {
            for (const std::string& thread : started) {
                struct stat info {};
                if (::stat(("/proc/self/task/" + thread).c_str(), &info) == 0) {
                    return true;
                }
            }
            return false;
        };
        while (running() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        dropped = !running();
        if (!dropped) {
            trouble = "the client's notification thread did not end";
        }
        ::close(open);
    }

    std::string serverName;
    std::string path;
    int listening = -1;
    std::thread serving;
    bool dropped = false;
    std::string trouble;
};

// What libjack reports (from any of its threads).
struct LibraryLines {
    static inline std::mutex lock;
    static inline std::vector<std::string> lines;
    static void record(const char* text)
    {
        std::lock_guard<std::mutex> hold(lock);
        lines.emplace_back(text);
    }
    static bool any(const std::string& part)
    {
        std::lock_guard<std::mutex> hold(lock);
        for (const std::string& line : lines) {
            if (line.find(part) != std::string::npos) {
                return true;
            }
        }
        return false;
    }
};

// Opens through the library on the server `target` names, whatever the
// process's default server.
struct OnServer {
    static inline std::string target;
    static jack_client_t* open(const char* name, jack_options_t options, jack_status_t* status, ...)
    {
        return ::jack_client_open(name, jack_options_t(options | JackServerName), status, target.c_str());
    }
    static engine::JackClientCalls calls(const std::string& server)
    {
        target = server;
        return {&OnServer::open, &::jack_client_close, &::jack_on_info_shutdown};
    }
};

struct Told {
    std::vector<jack_client_t*> clients;
    static void shutdown(jack_client_t* client, void* arg) { static_cast<Told*>(arg)->clients.push_back(client); }
};

TEST(JackClientGuardWithAServer, AnOpenDroppedHalfWayClosesTheProcesssClientsBeforeTheLibraryCanFreeThem)
{
    // A client freed by the library and closed by its owner may end the
    // program: the test then fails rather than the run.
    base::core::test::inAFreshProgram([] {
        JackServer server;
        ASSERT_TRUE(server.running());
        ::jack_set_error_function(&LibraryLines::record);
        const std::string engineName = JackServer::clientName("quonta-guard-engine");
        const std::string peerName = JackServer::clientName("quonta-guard-peer");
        Told told;
        jack_status_t status{};
        jack_client_t* engineClient = JackClientGuard::open(engine::test::linkedJackCalls(), engineName.c_str(),
                                                            JackNoStartServer, &status, &Told::shutdown, &told);
        jack_client_t* peer = engine::test::openGuardedJackClient(peerName.c_str(), JackNoStartServer);
        ASSERT_TRUE(engineClient != nullptr && peer != nullptr);
        ASSERT_EQ(::jack_activate(engineClient), 0);

        // No server reached: nothing changes.
        const std::string nowhere = "quonta-no-server-" + std::to_string(::getpid());
        EXPECT_EQ(JackClientGuard::open(OnServer::calls(nowhere), JackServer::clientName("quonta-guard-lost").c_str(),
                                        JackNoStartServer, &status),
                  nullptr);
        EXPECT_EQ(status, jack_status_t(JackFailure | JackServerFailed));
        EXPECT_FALSE(JackClientGuard::holdsAClientOfAGoneServer());

        DroppingJackServer dropping;
        EXPECT_EQ(JackClientGuard::open(OnServer::calls(dropping.name()),
                                        JackServer::clientName("quonta-guard-dropped").c_str(), JackNoStartServer,
                                        &status),
                  nullptr);
        ASSERT_TRUE(dropping.droppedOnceTheClientsThreadEnded()) << dropping.whatWentWrong();
        EXPECT_EQ(status, jack_status_t(JackFailure | JackServerError));
        EXPECT_EQ(told.clients, std::vector<jack_client_t*>{engineClient}) << "the engine's client was not told";
        EXPECT_TRUE(JackClientGuard::sawServerGo(peer));

        // Until both are closed no open reaches the library, which would
        // free them.
        const std::string nextName = JackServer::clientName("quonta-guard-next");
        EXPECT_EQ(engine::test::openGuardedJackClient(nextName.c_str(), JackNoStartServer, &status), nullptr);
        EXPECT_EQ(status, jack_status_t(JackFailure | JackServerFailed));
        EXPECT_FALSE(LibraryLines::any("clients are still allocated"));
        engine::test::closeGuardedJackClient(engineClient);
        engine::test::closeGuardedJackClient(peer);

        jack_client_t* next = engine::test::openGuardedJackClient(nextName.c_str(), JackNoStartServer, &status);
        ASSERT_NE(next, nullptr);
        EXPECT_EQ(::jack_activate(next), 0);
        EXPECT_NE(::jack_port_by_name(next, "system:playback_1"), nullptr);
        engine::test::closeGuardedJackClient(next);
        EXPECT_FALSE(LibraryLines::any("clients are still allocated"));
    });
}

} // namespace
