#include <gtest/gtest.h>

#include <cerrno>
#include <sys/wait.h>

#include "base/core/ChildProcess.h"
#include "base/core/Exception.h"
#include "base/core/NamedPipe.h"
#include "base/core/NamedServerPipe.h"
#include "base/core/StringBuilder.h"
#include "IoTestSupport.h"

using namespace base::core;

namespace {

// Lets the test end the child explicitly and look at the result.
class ObservedChild : public ChildProcess {
public:
    using ChildProcess::terminate;
};

bool reaped(pid_t pid) {
    return ::waitpid(pid, nullptr, WNOHANG) < 0 && errno == ECHILD;
}

} // namespace

TEST(ChildProcess, TalksOverPipePairAndEndsWhenKilled) {
    const String name(iotest::uniqueName("child"));
    SmartPtr<NamedServerPipe> server(new NamedServerPipe(name, true, true));
    SmartPtr<ObservedChild> child(new ObservedChild());
    child->start({iotest::peerProgram(), String("echo"), name});
    SmartPtr<NamedPipe> pipe = server->waitForConnection(nullptr);

    for (const char* text : {"hello", "w\xC3\xB6rld"}) {
        pipe->getOutputStream()->writeString(String(text));
        pipe->getOutputStream()->flush();
        EXPECT_EQ(pipe->getInputStream()->readString(), (StringBuilder() << "echo:" << text).toString());
    }

    const pid_t pid = child->getProcessId();
    ASSERT_GT(pid, 0);
    child->terminate();
    EXPECT_EQ(child->getExitCode(), 1);
    EXPECT_TRUE(reaped(pid)) << "no zombie is left";
    try {
        pipe->getInputStream()->readByte();
        FAIL() << "read from a dead child";
    } catch (const EOSException& e) {
        EXPECT_EQ(e.getMessage(), String("End of stream: Broken pipe"));
    }
}

TEST(ChildProcess, ArgumentsArriveExactlyAsGiven) {
    const String name(iotest::uniqueName("args"));
    SmartPtr<NamedServerPipe> server(new NamedServerPipe(name, true, true));
    const std::vector<String> arguments = {String("/opt/Program Files/host"), String("host"), String("1 2"),
                                           String("say \"hi\" \\"), String(""), String("--x=\"a b\"")};
    std::vector<String> command = {iotest::peerProgram(), String("args"), name};
    command.insert(command.end(), arguments.begin(), arguments.end());
    SmartPtr<ChildProcess> child(new ChildProcess());
    child->start(command);
    SmartPtr<NamedPipe> pipe = server->waitForConnection(nullptr);

    std::vector<String> received(size_t(pipe->getInputStream()->readInt32()));
    for (String& argument : received) {
        argument = pipe->getInputStream()->readString();
    }
    pipe->getOutputStream()->writeInt32(0);
    pipe->getOutputStream()->flush();
    EXPECT_EQ(received, arguments);
}

TEST(ChildProcess, ProgramThatEndsOnItsOwnKeepsItsExitCode) {
    SmartPtr<ObservedChild> child(new ObservedChild());
    child->start({iotest::peerProgram(), String("exit"), String("5")});
    const pid_t pid = child->getProcessId();
    // Waits for the end without reaping, so terminate still finds the child.
    siginfo_t info{};
    ASSERT_EQ(::waitid(P_PID, id_t(pid), &info, WEXITED | WNOWAIT), 0);
    child->terminate();
    EXPECT_EQ(child->getExitCode(), 5);
    EXPECT_TRUE(reaped(pid));
}

TEST(ChildProcess, WaitForReturnsTheProgramsOwnStatus) {
    SmartPtr<ChildProcess> child(new ChildProcess());
    child->start({iotest::peerProgram(), String("exit"), String("7")});
    const pid_t pid = child->getProcessId();
    EXPECT_EQ(child->waitFor(), 7);
    EXPECT_EQ(child->getProcessId(), 0);
    EXPECT_TRUE(reaped(pid));
    EXPECT_EQ(child->waitFor(), 7) << "a second wait answers the stored status";
}

TEST(ChildProcess, ReleaseEndsARunningProgram) {
    const String name(iotest::uniqueName("release"));
    SmartPtr<NamedServerPipe> server(new NamedServerPipe(name, true, true));
    SmartPtr<ChildProcess> child(new ChildProcess());
    child->start({iotest::peerProgram(), String("echo"), name});
    SmartPtr<NamedPipe> pipe = server->waitForConnection(nullptr);
    const pid_t pid = child->getProcessId();
    child.reset();
    EXPECT_TRUE(reaped(pid));
    EXPECT_THROW(pipe->getInputStream()->readByte(), EOSException);
}

TEST(ChildProcess, MissingProgramCannotBeLaunched) {
    SmartPtr<ChildProcess> child(new ChildProcess());
    try {
        child->start({String("/nonexistent/program"), String("x")});
        FAIL() << "started a missing program";
    } catch (const IOException& e) {
        EXPECT_EQ(e.getMessage(), String("Could not launch process"));
    }
    EXPECT_EQ(child->getProcessId(), 0);
}

TEST(ChildProcess, PrintsTheCommandLineUnquoted) {
    testing::internal::CaptureStdout();
    {
        SmartPtr<ObservedChild> child(new ObservedChild());
        child->start({iotest::peerProgram(), String("exit"), String("0 1")});
        child->terminate();
    }
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(printed, "About to start the following process:  " + iotest::peerProgram().toStdString() + " exit 0 1\n");
}
