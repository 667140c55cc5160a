// The QuontaStudio program itself, started as a child from a test
// installation: a stand-in Java runtime for the start-up's decisions and
// failures, a listener holding the instance name for the hand-over, and the
// real Java 17 runtime with stand-in main classes.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <thread>

#include "LauncherTestSupport.h"
#include "launcher/SingleInstance.h"
#include "support/MachineWideTurn.h"
#include "support/TempDir.h"
#include "support/XvfbDisplay.h"

using namespace launcher;
using namespace launcher::test;
using base::core::String;

namespace {

namespace fs = std::filesystem;

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// One test's world: installation, data home, temp base, and the environment
// that points the launcher at them (no display, no outside Java).
struct LaunchWorld {
    // Must stay the first member: the default initialisers below call dir.file(), and members are
    // initialised in declaration order.
    base::core::test::TempDir dir;
    std::string installation;
    std::string dataHome = dir.file("data");
    std::string tempBase = dir.file("tmp");
    std::string record = dir.file("record.txt");
    std::map<std::string, std::string> environment;

    explicit LaunchWorld(const char* runtimeLibrary, const char* runtimeHome = nullptr) {
        installation = makeInstallation(dir.path(), runtimeLibrary, runtimeHome);
        fs::create_directories(dataHome);
        fs::create_directories(tempBase);
        // Tests change single entries of this map before calling run(), which passes the map as it
        // then stands.
        environment = {{"XDG_DATA_HOME", dataHome}, {"TMPDIR", tempBase}, {"HOME", dir.file("home")},
                       {"DISPLAY", ""}, {"JAVA_HOME", ""}, {"QUONTA_DISABLE_ZGC", ""}, {"QUONTA_DEBUG_PORT", ""},
                       {"FAKE_RUNTIME_RECORD", record}, {"XDG_RUNTIME_DIR", ""}};
    }

    ProgramRun run(const std::vector<std::string>& arguments) {
        return runProgram(installation + "/QuontaStudio", arguments, environment);
    }

    // The option lists the stand-in runtime received, one per creation.
    std::vector<std::vector<std::string>> creations() const {
        // One list is open from the start and each "--" line opens the next. The lines "-ea",
        // "--", "-Xmx3g", "--" therefore leave three lists, the last of them empty.
        std::vector<std::vector<std::string>> calls(1);
        for (const std::string& line : readLines(record)) {
            if (line == "--") {
                calls.emplace_back();
            } else {
                calls.back().push_back(line);
            }
        }
        // Drops the list opened after the last "--", which belongs to no creation. With no
        // recorded lines it drops the initial list, so the result is empty; the hand-over tests
        // rely on that to show that no machine was created.
        calls.pop_back();
        return calls;
    }
};

// The instance name is the machine's: test programs run at once (of this
// build tree or another) would meet in it. A test-bot name of this process's
// own makes a test's name its own.
std::string ownBot(const char* name) {
    // In process 4321, ownBot("BOT1x") gives "BOT1x4321". Only letters and digits are added up, so
    // the launcher's check of test-bot names accepts it.
    return name + std::to_string(::getpid());
}

// The name without a test-bot name is fixed: a test that claims it, or runs
// a launcher that does, holds the machine-wide turn for it meanwhile.
struct PlainInstanceName {
    // Held until the object leaves its scope. Tests declare it before their claim or launcher run,
    // so that reverse destruction gives the instance name up before the turn.
    base::core::test::MachineWideTurn turn{"quonta-launcher-test-plain-instance"};
};

bool hasOption(const std::vector<std::string>& options, const std::string& option) {
    return std::find(options.begin(), options.end(), option) != options.end();
}

} // namespace

// A test killed half-way (no unwinding) while its program runs takes the
// program with it.
TEST(LauncherProgram, AKilledTestLeavesNoProgramRunning) {
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    // The process id keeps runs of this test apart. "exec -a" makes the mark the argv[0] of sleep,
    // so it shows in that process's /proc cmdline entry.
    const std::string mark = "quonta-killed-test-" + std::to_string(::getpid());
    const pid_t test = ::fork();
    if (test == 0) {
        ::close(ready[0]);
        ::dup2(ready[1], 3);
        // The program says it runs through the descriptor it inherits, then waits.
        runProgram("/bin/bash", {"-c", "echo >&3; exec -a " + mark + " sleep 600"}, {});
        ::_exit(0);
    }
    ::close(ready[1]);
    char c;
    // Blocks until the line feed from echo arrives. The parent has closed its own writing end
    // first; with that still open, a program that never started would leave this read waiting
    // instead of returning 0.
    ASSERT_EQ(::read(ready[0], &c, 1), 1) << "the program did not start";
    ::close(ready[0]);
    ::kill(test, SIGKILL);
    ::waitpid(test, nullptr, 0);
    // Finds the program in either of its stages: bash carries the mark in its -c text, and the
    // sleep that replaces it carries the mark as its name.
    const auto running = [&] {
        for (const auto& entry : fs::directory_iterator("/proc")) {
            const std::string line = readFile(entry.path().string() + "/cmdline");
            if (contains(line, mark)) {
                return true;
            }
        }
        return false;
    };
    // waitpid above covers only the killed test process, not the program below it, whose end may
    // come a little later. The loop polls every 20 ms and stops as soon as the program is gone, or
    // after 60 seconds.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (running() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_FALSE(running());
}

TEST(LauncherProgram, ZgcThatCannotReserveMemoryRestartsWithG1) {
    PlainInstanceName plain;
    LaunchWorld world(QUONTA_FAKE_RUNTIME);
    world.environment["FAKE_RUNTIME_ZGC_RESULT"] = "-4";
    world.environment["FAKE_RUNTIME_RESULT"] = "-7";
    const ProgramRun run = world.run({});
    const auto calls = world.creations();
    // Asserted rather than expected, because calls[0] and calls[1] are read next.
    ASSERT_EQ(calls.size(), 2u) << run.err;
    EXPECT_TRUE(hasOption(calls[0], "-XX:+UseZGC"));
    EXPECT_TRUE(hasOption(calls[1], "-XX:+UseG1GC")) << "the copy sees QUONTA_DISABLE_ZGC";
    EXPECT_TRUE(contains(run.err, "Could not create JVM with ZGC, trying again with ZGC disabled\n"));
    EXPECT_TRUE(contains(run.err, "Exit code: -7\n")) << "the copy reported its own failure";
    // A process's exit status keeps only its low eight bits, so the launcher's -1 is seen here as
    // 255. The other tests of failed starts compare with the same value.
    EXPECT_EQ(run.status, 255) << "the parent ends with the copy's status";
}

TEST(LauncherProgram, FailuresOfTheStartUpAreReported) {
    struct Row {
        const char* what;
        std::vector<std::string> arguments;
        std::map<std::string, std::string> environment;
        bool runtime;
        std::vector<std::string> stderrParts;
    };
    // QUONTA_DISABLE_ZGC set to "0" still selects G1: its presence counts, not its value. The bot
    // name "x/../.." is refused because '/' and '.' are not allowed in a name that becomes part of
    // a directory path.
    const Row rows[] = {
        {"machine not created",
         {},
         {{"QUONTA_DISABLE_ZGC", "0"}},
         true,
         {"Using G1GC\n", "Couldn't create Java VM\nExit code: -1\njvm == nullptr\nenv == nullptr\n"
                          "fake runtime: 8 options\nOptions:\n-Djava.io.tmpdir="}},
        {"unsafe test-bot name", {"--test-bot", "x/../.."}, {}, true, {"Invalid test-bot name: x/../..\n"}},
        {"no runtime", {}, {}, false, {"Couldn't find embedded JRE\n", "Couldn't locate JRE.\n"}},
    };
    PlainInstanceName plain;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // A new world for each row, so neither the row's environment nor its files reach the next
        // one.
        LaunchWorld world(row.runtime ? QUONTA_FAKE_RUNTIME : nullptr);
        for (const auto& [name, value] : row.environment) {
            world.environment[name] = value;
        }
        const ProgramRun run = world.run(row.arguments);
        EXPECT_EQ(run.status, 255);
        // Each part is searched for on its own, so the order of parts is not checked. Lines inside
        // one part, such as "Exit code: -1" followed by "jvm == nullptr", must be adjacent and in
        // that order.
        for (const std::string& part : row.stderrParts) {
            EXPECT_TRUE(contains(run.err, part)) << run.err;
        }
    }
}

TEST(LauncherProgram, TestBotModeChangesFoldersCollectorAndDebugAgent) {
    LaunchWorld world(QUONTA_FAKE_RUNTIME);
    const std::string bot = ownBot("BOT1x");
    // The variable's name carries the bot name in lower case: for process 4321 the bot "BOT1x4321"
    // reads QUONTA_bot1x4321_DEBUG_PORT. The 'w' at the end of the value becomes suspend=y in the
    // agent option, and 5005 alone remains as the address.
    world.environment["QUONTA_bot1x" + std::to_string(::getpid()) + "_DEBUG_PORT"] = "5005w";
    // Left in the bot's temporary folder before the start, so that the is_empty check at the end
    // shows that the launcher cleared it.
    fs::create_directories(world.tempBase + "/quonta-" + bot + "/left-over");
    const ProgramRun run = world.run({"--test-bot", bot, "--asserts"});
    EXPECT_EQ(run.status, 255);
    EXPECT_TRUE(contains(run.out, "Assertions enabled\n"));
    const auto calls = world.creations();
    ASSERT_EQ(calls.size(), 1u) << run.err;
    const std::vector<std::string>& options = calls[0];
    ASSERT_GE(options.size(), 3u);
    // The first three options are compared by position: "-ea", then the temporary folder, then the
    // debug agent. The collector and heap options may stand anywhere after them.
    EXPECT_EQ(options[0], "-ea");
    EXPECT_EQ(options[1], "-Djava.io.tmpdir=" + world.tempBase + "/quonta-" + bot);
    EXPECT_EQ(options[2], "-agentlib:jdwp=transport=dt_socket,server=y,suspend=y,address=5005");
    EXPECT_TRUE(hasOption(options, "-XX:+UseParallelGC"));
    EXPECT_TRUE(hasOption(options, "-Xmx512m"));
    // The world creates only dataHome, so this folder is the launcher's work. The bot name follows
    // "Quonta Studio" directly, while the temporary folder puts a '-' before it.
    EXPECT_TRUE(fs::is_directory(world.dataHome + "/Quonta Studio" + bot));
    EXPECT_TRUE(fs::is_empty(world.tempBase + "/quonta-" + bot));
}

namespace {

// Plays the running user interface: its server answers the handshake and
// records everything the second launcher sends.
class RunningInstance {
public:
    RunningInstance() {
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // sin_port stays 0, so the system picks a free port and test programs running at once do
        // not collide; getsockname below reads back which one it was.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(fd, 4);
        socklen_t length = sizeof address;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
        port = ntohs(address.sin_port);
        server = std::thread([this] {
            const int c = ::accept(fd, nullptr, nullptr);
            // On Linux, shutting down the listening socket makes a waiting accept fail. That is
            // how lines() and the destructor end this thread when no launcher ever connected;
            // received then stays empty.
            if (c < 0) {
                return;
            }
            // Protocol number, kind, and the service name twice.
            const size_t handshake = 4 + 1 + 2 * (4 + std::string("simple-command").size());
            char buffer[4096];
            bool answered = false;
            for (;;) {
                // 0 means that the launcher closed its end and a negative value is an error; both
                // finish the recording.
                const ssize_t n = ::recv(c, buffer, sizeof buffer, 0);
                if (n <= 0) {
                    break;
                }
                received.append(buffer, size_t(n));
                // The handshake is 4 + 1 + 2 * (4 + 14) = 41 bytes. TCP may deliver it in pieces,
                // so the total received so far is tested, not the last read. The flag keeps the
                // one-byte answer from being sent again when the command lines follow.
                if (!answered && received.size() >= handshake) {
                    const char accepted = 0;
                    ::send(c, &accepted, 1, MSG_NOSIGNAL);
                    answered = true;
                }
            }
            ::close(c);
        });
    }
    ~RunningInstance() {
        ::shutdown(fd, SHUT_RDWR);
        // lines() may already have joined the thread, and a second join would throw. If it has
        // not, the join is needed, since destroying a joinable std::thread ends the process. The
        // descriptor is closed only afterwards, when the thread no longer uses it.
        if (server.joinable()) {
            server.join();
        }
        ::close(fd);
    }
    // Writes the value as four bytes, highest first, then one extra byte, so a reader must take
    // just the first four. Port 40000 (0x9C40) becomes 00 00 9C 40. The value is a parameter, so a
    // test can also write a number that nobody listens on.
    void writePortFile(const std::string& dataHome, uint32_t value) const {
        fs::create_directories(dataHome + "/Quonta Studio");
        const unsigned char bytes[] = {uint8_t(value >> 24), uint8_t(value >> 16), uint8_t(value >> 8),
                                       uint8_t(value), 0xEE};
        std::ofstream(dataHome + "/Quonta Studio/server-port", std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes), sizeof bytes);
    }
    // What arrived after the handshake; waits for the connection to end.
    std::string lines() {
        ::shutdown(fd, SHUT_RDWR);
        // Shutting down the listening socket leaves an accepted connection alone, so the join
        // waits until the launcher has closed that one. Call this once per instance: a second join
        // would throw.
        server.join();
        // The lengths 9 and 4 are given because these literals contain zero bytes, at which a
        // std::string built from a plain literal would stop. Each 00 00 00 0E is the length of the
        // name after it, 14.
        const std::string prefix = std::string("\x69\x62\xE3\x44\x02\x00\x00\x00\x0E", 9) + "simple-command" +
                                   std::string("\x00\x00\x00\x0E", 4) + "simple-command";
        // Text shorter than the prefix also compares unequal. If nothing connected, the answer is
        // exactly "(no handshake) " with its trailing space, which other tests compare with.
        if (received.compare(0, prefix.size(), prefix) != 0) {
            return "(no handshake) " + received;
        }
        return received.substr(prefix.size());
    }
    int port = 0;

private:
    int fd = -1;
    std::thread server;
    // Filled by the server thread and read by lines() only after the join, so the two never touch
    // it at the same time.
    std::string received;
};

} // namespace

TEST(LauncherProgram, SecondStartHandsItsArgumentsToTheRunningInstance) {
    struct Row {
        const char* what;
        std::vector<std::string> arguments;
        const char* sent;
    };
    const Row rows[] = {
        {"no arguments", {}, "bring-to-front\n"},
        {"two files, asserts consumed", {"--asserts", "/songs/a b.qnp", "/songs/\xC3\xA9t\xC3\xA9.qnp"},
         "open /songs/a b.qnp\nopen /songs/\xC3\xA9t\xC3\xA9.qnp\n"},
    };
    PlainInstanceName plain;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Claimed by the test process itself, which makes the launcher below a second start by the
        // same user. The claim ends with the loop's body, so the next row can take the name again.
        SingleInstance first;
        ASSERT_TRUE(first.claim(String()));
        LaunchWorld world(QUONTA_FAKE_RUNTIME);
        RunningInstance server;
        server.writePortFile(world.dataHome, uint32_t(server.port));
        const ProgramRun run = world.run(row.arguments);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(server.lines(), row.sent);
        EXPECT_TRUE(world.creations().empty()) << "a second start creates no machine";
    }
}

TEST(LauncherProgram, HandOverWithoutAUsablePortEndsQuietly) {
    PlainInstanceName plain;
    // -1 stands for no port file at all. 0 and 70000 are written to the file but are no usable
    // ports: the highest is 65535, and 70000 cut to 16 bits would pass for 4464.
    for (int64_t port : {int64_t(-1), int64_t(0), int64_t(70000)}) {
        SCOPED_TRACE(port);
        SingleInstance first;
        ASSERT_TRUE(first.claim(String()));
        LaunchWorld world(QUONTA_FAKE_RUNTIME);
        if (port >= 0) {
            // The temporary serves only to write the file. It is destroyed at the end of the
            // statement, where its destructor ends the thread still waiting in accept.
            RunningInstance().writePortFile(world.dataHome, uint32_t(port));
        }
        const ProgramRun run = world.run({"x"});
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.out, "Could not determine port that server is running on\n");
    }
}

namespace {

// A user id no account of this machine has.
uid_t unusedUserId() {
    uid_t id = 61000;
    // Counts up past existing accounts: if 61000 and 61001 are taken, the answer is 61002. The id
    // needs no account, as setuid and setgid take plain numbers.
    while (::getpwuid(id) != nullptr) {
        ++id;
    }
    return id;
}

} // namespace

// The instance name is the machine's; a start by a user other than the
// instance's hands it nothing and says so, as the credentials of the
// connection to the name tell. The instance here runs as a second user.
TEST(LauncherProgram, AnotherUsersInstanceIsHandedNothing) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "becoming a second user takes root";
    }
    const std::string bot = ownBot("foreign");
    const uid_t foreign = unusedUserId();
    int ready[2];
    // Nothing is ever written to this pipe. The child waits in its read until the parent closes
    // the writing end, and holds the name until then. The child closes its own copy of that end
    // first, or the end of file would never come.
    int done[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(done), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(ready[0]);
        ::close(done[1]);
        char claimed = '0';
        // The group has to change first: after setuid the process is no longer root and could not
        // change it. The claim follows both, so the credentials seen through the connection are
        // those of the second user.
        if (::setgid(foreign) == 0 && ::setuid(foreign) == 0) {
            // Released at the end of this block, before _exit, which runs no destructors for local
            // objects.
            SingleInstance held;
            claimed = held.claim(String(bot.c_str())) ? '1' : '0';
            (void)!::write(ready[1], &claimed, 1);
            char end;
            (void)!::read(done[0], &end, 1);
        } else {
            (void)!::write(ready[1], &claimed, 1);
        }
        ::_exit(0);
    }
    ::close(ready[1]);
    ::close(done[0]);
    char claimed = '0';
    // Waits for the child's verdict, so the name is not looked up before the claim has been tried.
    // The child also sends '0' when it could not change its user, which fails the check below.
    ASSERT_EQ(::read(ready[0], &claimed, 1), 1);
    ::close(ready[0]);
    EXPECT_EQ(claimed, '1') << "the second user's instance claimed its name";

    EXPECT_EQ(SingleInstance::holderUserId(String(bot.c_str())), long(foreign));
    {
        LaunchWorld world(QUONTA_FAKE_RUNTIME);
        RunningInstance server;
        // The port file names a server that really listens, so the missing hand-over can only come
        // from the check of the user, not from an unusable port.
        server.writePortFile(world.dataHome, uint32_t(server.port));
        const ProgramRun run = world.run({"--test-bot", bot, "/songs/mine.qnp"});
        EXPECT_EQ(run.status, 255);
        EXPECT_EQ(run.err, std::string(ANOTHER_USERS_INSTANCE) + "\n");
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(server.lines(), "(no handshake) ") << "nothing reached the running user interface";
        EXPECT_TRUE(world.creations().empty()) << "nor did it start one of its own";
    }
    ::close(done[1]);
    int status = -1;
    // Closing done[1] lets the child go; waiting for its end makes sure that the name is free
    // before the next lookup.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    // Once that instance is gone, nobody holds the name.
    EXPECT_EQ(SingleInstance::holderUserId(String(bot.c_str())), -1);
    SingleInstance mine;
    EXPECT_TRUE(mine.claim(String(bot.c_str())));
    EXPECT_EQ(SingleInstance::holderUserId(String(bot.c_str())), long(::geteuid()));
}

// The bot name is part of the instance name, so the plain name held here does not turn the
// launcher into a second start, although a port file is there to be used.
TEST(LauncherProgram, ATestBotIsAnInstanceOfItsOwn) {
    PlainInstanceName plain;
    const std::string bot = ownBot("own");
    SingleInstance first;
    ASSERT_TRUE(first.claim(String()));
    LaunchWorld world(QUONTA_FAKE_RUNTIME);
    RunningInstance server;
    server.writePortFile(world.dataHome, uint32_t(server.port));
    const ProgramRun run = world.run({"--test-bot", bot});
    EXPECT_EQ(world.creations().size(), 1u) << "it went on to create its own machine";
    EXPECT_EQ(run.status, 255);
    EXPECT_EQ(server.lines(), "(no handshake) ");

    SingleInstance sameBot;
    EXPECT_TRUE(sameBot.claim(String(bot.c_str()))) << "its name was freed when it ended";
}

namespace {

bool sanitized() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // GCC defines these macros for address and thread sanitizer builds, so the answer is settled
    // at compile time.
    return true;
#else
    return false;
#endif
}

struct JavaRun {
    ProgramRun run;
    std::vector<std::string> args;
    std::vector<std::string> options;
    std::string kind;
};

JavaRun runWithJava(LaunchWorld& world, const std::vector<std::string>& arguments) {
    JavaRun result;
    result.run = world.run(arguments);
    for (const std::string& line : readLines(world.installation + "/launch-record.txt")) {
        if (line.rfind("class ", 0) == 0) {
            result.kind = line.substr(6);
        } else if (line.rfind("arg ", 0) == 0) {
            result.args.push_back(line.substr(4));
        } else if (line.rfind("option ", 0) == 0) {
            result.options.push_back(line.substr(7));
        }
    }
    return result;
}

} // namespace

TEST(LauncherWithJava, RunsTheUserInterfacesMainClassInProcess) {
    if (sanitized()) {
        GTEST_SKIP() << "the Java runtime handles SIGSEGV itself; sanitizer builds cannot host it";
    }
    struct Row {
        const char* what;
        std::vector<std::string> arguments;
        std::map<std::string, std::string> environment;
        const char* kind;
        std::vector<std::string> passedOn;
        const char* collector;
        const char* heap;
        bool asserts;
        std::string dataFolder;
        std::string tempFolder;
    };
    const std::string bot = ownBot("bot");
    // Only the first "--asserts" is consumed and becomes "-ea"; the second travels on to the main
    // class. "--test-bot" and its name are passed on too, besides changing the collector, the heap
    // and both folders.
    const Row rows[] = {
        {"plain", {}, {}, "app", {}, "-XX:+UseZGC", "-Xmx3g", false, "Quonta Studio", "quonta"},
        {"asserts twice", {"--asserts", "--asserts", "a.qnp"}, {}, "app", {"--asserts", "a.qnp"}, "-XX:+UseZGC",
         "-Xmx3g", true, "Quonta Studio", "quonta"},
        {"headless", {"--headless"}, {}, "headless", {"--headless"}, "-XX:+UseZGC", "-Xmx3g", false,
         "Quonta Studio", "quonta"},
        {"test bot", {"--test-bot", bot}, {}, "app", {"--test-bot", bot}, "-XX:+UseParallelGC", "-Xmx512m", false,
         "Quonta Studio" + bot, "quonta-" + bot},
        {"collector disabled by presence", {}, {{"QUONTA_DISABLE_ZGC", "0"}}, "app", {}, "-XX:+UseG1GC", "-Xmx3g",
         false, "Quonta Studio", "quonta"},
    };
    PlainInstanceName plain;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        LaunchWorld world(nullptr, QUONTA_JAVA17_HOME);
        fs::copy_file(QUONTA_STUB_JAR, world.installation + "/bin/quonta.jar");
        for (const auto& [name, value] : row.environment) {
            world.environment[name] = value;
        }
        const std::string tempFolder = world.tempBase + "/" + row.tempFolder;
        // Created before the start so that its absence afterwards shows the folder was emptied.
        fs::create_directories(tempFolder + "/stale");
        const JavaRun java = runWithJava(world, row.arguments);
        ASSERT_EQ(java.run.status, 0) << java.run.err;
        EXPECT_EQ(java.kind, row.kind);
        // Eight fixed entries, then the arguments passed on. The whole list is compared, order
        // included, so a splash handle would be noticed as well: none may appear without a
        // display.
        std::vector<std::string> expectedArgs = {
            "-DinstallationRoot=.",
            "-DexecutableDir=" + world.installation + "/bin",
            "-DexecutableDir64=" + world.installation + "/bin",
            "-DengineExecutable=" + world.installation + "/bin/QuontaAudioEngine",
            "-DfactoryLibrary=library",
            "-DresourceLocation=resources",
            "-Dzinth.include=resources/zinth/std",
            "-Djava.awt.headless=true"};
        expectedArgs.insert(expectedArgs.end(), row.passedOn.begin(), row.passedOn.end());
        EXPECT_EQ(java.args, expectedArgs);
        ASSERT_FALSE(java.options.empty());
        // Works in both directions: "-ea" must be the first option when asserts were asked for,
        // and must not be when they were not.
        EXPECT_EQ(java.options.front() == "-ea", row.asserts);
        EXPECT_TRUE(hasOption(java.options, row.collector)) << row.collector;
        EXPECT_TRUE(hasOption(java.options, row.heap)) << row.heap;
        EXPECT_TRUE(hasOption(java.options, "-Djava.io.tmpdir=" + tempFolder));
        EXPECT_FALSE(fs::exists(tempFolder + "/stale")) << "the temporary folder was emptied";
        EXPECT_TRUE(fs::is_directory(world.dataHome + "/" + row.dataFolder));
    }
}

TEST(LauncherWithJava, MissingMainClassIsReported) {
    if (sanitized()) {
        GTEST_SKIP() << "the Java runtime handles SIGSEGV itself; sanitizer builds cannot host it";
    }
    LaunchWorld world(nullptr, QUONTA_JAVA17_HOME);
    // Unlike the other Java tests, this one copies no jar into the installation. The machine is
    // created, and the start fails only when the main class is looked up.
    const ProgramRun run = world.run({"--test-bot", ownBot("noclass")});
    EXPECT_EQ(run.status, 255);
    EXPECT_TRUE(contains(run.err, "Exception in thread \"main\" java.lang.NoClassDefFoundError: "
                                  "com/quonta/tmo/app/QuontaStudioMain\n"))
        << run.err;
}

TEST(LauncherWithJava, PassesTheSplashHandleAndClosesASplashLeftOpen) {
    if (sanitized()) {
        GTEST_SKIP() << "the Java runtime handles SIGSEGV itself; sanitizer builds cannot host it";
    }
    // Declared before the world and the runs, so the X server outlives every launcher that
    // connects to it.
    base::core::test::XvfbDisplay server;
    if (server.name().empty()) {
        GTEST_SKIP() << "Xvfb could not start";
    }
    LaunchWorld world(nullptr, QUONTA_JAVA17_HOME);
    fs::copy_file(QUONTA_STUB_JAR, world.installation + "/bin/quonta.jar");
    world.environment["DISPLAY"] = server.name();
    // The stand-in user interface never closes the splash: the launcher must
    // end anyway.
    const std::string bot = ownBot("splash");
    const JavaRun java = runWithJava(world, {"--test-bot", bot});
    ASSERT_EQ(java.run.status, 0) << java.run.err;
    ASSERT_FALSE(java.args.empty());
    const std::string& last = java.args.back();
    EXPECT_EQ(last.rfind("-DsplashHWND=0x", 0), 0u) << last;
    // The handle is padded to 16 digits whatever its value, so the argument has 15 + 16 = 31
    // characters.
    EXPECT_EQ(last.size(), std::string("-DsplashHWND=0x").size() + 16);

    // With "--command-api" no splash and no handle.
    const JavaRun quiet = runWithJava(world, {"--test-bot", bot, "--command-api"});
    ASSERT_EQ(quiet.run.status, 0) << quiet.run.err;
    // The handle is added as the last argument when there is a splash, so finding "--command-api"
    // in that place shows that none was passed. The bot name can be used again because the first
    // run has ended.
    EXPECT_EQ(quiet.args.back(), "--command-api");
}
