// The debug questions: what the dialog program is given, how its exit code
// answers, the console that takes over, the attach-debugger and assertion
// questions, and a debug host that asks before it connects.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "EngineStandIn.h"
#include "ProgramRun.h"
#include "plugin/PluginHostReplies.h"
#include "support/TempDir.h"

using programtest::ProgramRun;
using programtest::readWholeFile;

namespace {

// A dialog program that logs its arguments after its own name (one per line, "---" after each
// call) and answers the n-th call with the n-th exit code given.
struct DialogScript {
    // The folder holds the program together with its files count, codes and log, so a new
    // DialogScript starts again at call one with nothing logged.
    base::core::test::TempDir dir;
    std::string program;

    // The name matters where the program is looked up on the search path: there it has to be
    // called qmessage.
    explicit DialogScript(const std::vector<int>& codes, const char* name = "dialog")
    {
        program = dir.file(name);
        std::ofstream script(program);
        // The call number is kept in the file count, because each question starts a new process.
        // Past the end of the list the script exits with 1: given the codes 103 and 102, a third
        // call matches no line and code keeps its first value. The script gets by with what common
        // shells have built in, since the search path it runs with usually leads to no other
        // commands.
        script << "#!/bin/sh\nd='" << dir.path() << "'\nn=0; [ -f \"$d/count\" ] && read n < \"$d/count\"\n"
               << "n=$((n+1)); echo $n > \"$d/count\"\n"
               << "for a in \"$@\"; do printf '%s\\n' \"$a\" >> \"$d/log\"; done; echo --- >> \"$d/log\"\n"
               << "i=0; code=1; while read c; do i=$((i+1)); [ $i -eq $n ] && code=$c; done < \"$d/codes\"\n"
               << "exit $code\n";
        // Closing writes out what is still buffered, and Linux refuses to execute a file that is
        // open for writing, so this has to come before the first run.
        script.close();
        ::chmod(program.c_str(), 0700);
        // One code per line, as the script's read loop expects; the stream is flushed when it goes
        // out of scope at the end of the constructor.
        std::ofstream list(dir.file("codes"));
        for (int code : codes) {
            list << code << "\n";
        }
    }
    std::string log() const { return readWholeFile(dir.file("log")); }
};

// The program that puts the questions. Its first argument picks the kind: message, attach or
// assert.
const std::string DIALOG = QUONTA_TEST_PROGRAM_PREFIX "dialog";

// The default search path names a folder that does not exist, so that neither a qmessage nor a gdb
// installed on the machine can be found. For a message the arguments are the title, the value of
// the default button, the text and then the buttons as label=value.
ProgramRun ask(const std::vector<std::string>& arguments, const std::string& command, const std::string& input = "",
               const std::string& path = "/nonexistent")
{
    std::vector<std::string> argv = {DIALOG};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return programtest::runProgram(argv, {{"MESSAGE_DIALOG_COMMAND", command}, {"PATH", path}}, input);
}

TEST(MessageDialog, TheDialogProgramGetsEachArgumentWhole)
{
    // In the first case the default value 2 belongs to No, so No follows -default. A title or
    // default of "-" leaves its option out, a title of "=" gives the standard title, and the
    // default 9, which no button has, falls to the first button, A.
    struct Case {
        std::vector<std::string> arguments;
        std::string log;
    } cases[] = {
        {{"message", "T", "2", "line one\nline two", "Yes please=1", "No=2"},
         "-geometry\n400x300\n-title\nT\n-buttons\nYes please,No\n-default\nNo\nline one\nline two\n---\n"},
        {{"message", "-", "-", "m", "A=5"}, "-geometry\n400x300\n-buttons\nA\nm\n---\n"},
        {{"message", "=", "9", "m", "A=5", "B=6"},
         "-geometry\n400x300\n-title\nDebug Message Dialog\n-buttons\nA,B\n-default\nA\nm\n---\n"},
    };
    for (const Case& c : cases) {
        DialogScript script({101});
        ProgramRun r = ask(c.arguments, script.program);
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(script.log(), c.log);
    }
}

TEST(MessageDialog, ExitCodesPickButtonsElseTheConsoleAnswers)
{
    // Exit codes count the buttons from 101: 103 is the third button, so the result is its value,
    // 30. With three buttons, 100 and 104 lie just outside the range and lead to the console.
    const std::vector<std::string> question = {"message", "Title", "20", "Pick one", "One=10", "Two=20", "Three=30"};
    struct Case {
        std::vector<int> codes; // empty: no dialog program at all
        std::string input;
        std::string result;
        // The beginning of standard error. A leading "@" stands for the command, whose path is not
        // known before the script's folder exists.
        std::string err;
        // In the case with four input lines, 0 and 4 lie just outside 1 to 3 and x is no number.
        // After each of them the choices are printed again, and the empty line then takes the
        // default, 20.
        std::string consoleTail; // the end of standard output before the result
    } cases[] = {
        {{101}, "", "result 10\n", "", ""},
        {{103}, "", "result 30\n", "", ""},
        {{100}, "\n", "result 20\n", "@ returned a bad exit code\n", "    3: Three\n"},
        {{104}, "1\n", "result 10\n", "@ returned a bad exit code\n", "    3: Three\n"},
        {{}, "0\n4\nx\n\n", "result 20\n",
         "Error invoking /nonexistent/dialog: Could not spawn process: /nonexistent/dialog Reason: No such file or "
         "directory\n",
         "Please enter a valid choice\n    1: One\n    2: Two\n    3: Three\n"
         "Please enter a valid choice\n    1: One\n    2: Two\n    3: Three\n"
         "Invalid choice: x\n    1: One\n    2: Two\n    3: Three\n"},
        // The end of input answers the default instead of asking for ever.
        {{}, "", "result 20\n", "Error invoking /nonexistent/dialog", "    3: Three\n"},
    };
    for (const Case& c : cases) {
        DialogScript script(c.codes);
        const std::string command = c.codes.empty() ? "/nonexistent/dialog" : script.program;
        ProgramRun r = ask(question, command, c.input);
        // The sizes are unsigned, so output shorter than the result would make the subtraction
        // below wrap round; the test stops here instead.
        ASSERT_GE(r.out.size(), c.result.size());
        EXPECT_EQ(r.out.substr(r.out.size() - c.result.size()), c.result) << c.input;
        std::string err = c.err;
        if (err.rfind("@", 0) == 0) {
            err = command + err.substr(1);
        }
        EXPECT_EQ(r.err.substr(0, err.size()), err) << c.input;
        if (!c.consoleTail.empty()) {
            // rfind at position 0 asks whether the output starts with this text.
            EXPECT_EQ(r.out.rfind("Title\n\nPick one\n    1: One\n", 0), 0u) << r.out;
            const std::string before = r.out.substr(0, r.out.size() - c.result.size());
            ASSERT_GE(before.size(), c.consoleTail.size());
            EXPECT_EQ(before.substr(before.size() - c.consoleTail.size()), c.consoleTail) << c.input;
        } else {
            // When the exit code picks a button, nothing of the console may show: the result is
            // the whole output.
            EXPECT_EQ(r.out, c.result);
        }
    }
    // One button: the console only waits for enter.
    ProgramRun r = ask({"message", "-", "-", "Note", "OK=7"}, "/nonexistent/dialog", "\n");
    EXPECT_EQ(r.out, "\n\nNote\nPress enter to continue\nresult 7\n");
}

TEST(MessageDialog, WithoutACommandQmessageIsStarted)
{
    // An empty command and one that is not set have to behave alike; the null pointer leaves the
    // variable out of the environment list.
    for (const char* command : {static_cast<const char*>(""), static_cast<const char*>(nullptr)}) {
        DialogScript script({102}, "qmessage");
        std::vector<std::pair<std::string, std::string>> environment = {{"PATH", script.dir.path()}};
        if (command != nullptr) {
            environment.push_back({"MESSAGE_DIALOG_COMMAND", command});
        }
        ProgramRun r = programtest::runProgram({DIALOG, "message", "-", "-", "m", "A=1", "B=2"}, environment);
        EXPECT_EQ(r.out, "result 2\n");
        // Only the qmessage on the search path can have written the log.
        EXPECT_EQ(script.log().rfind("-geometry\n", 0), 0u) << script.log();
    }
}

TEST(MessageDialog, AttachQuestionRepeatsUntilBreakOrContinue)
{
    // The buttons answer to 101 to 104 in the order Abort, Break, Launch Debugger, Continue. So
    // 104 goes on with 0, 102 reports 1, and 103 tries gdb, fails on the empty search path and
    // needs a second code.
    struct Case {
        std::vector<int> codes;
        std::string out;
        std::string err;
        int calls;
    } cases[] = {
        {{104}, "attached 0\n", "", 1},
        {{102}, "attached 1\n", "", 1},
        // No debugger can be started here: the question comes back.
        {{103, 102}, "attached 1\n",
         "Error launching debuggerCould not spawn process: gdb Reason: No such file or directory\n", 2},
    };
    for (const Case& c : cases) {
        DialogScript script(c.codes);
        ProgramRun r = ask({"attach"}, script.program);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
        const std::string log = script.log();
        int calls = 0;
        for (std::size_t at = log.find("---\n"); at != std::string::npos; at = log.find("---\n", at + 1)) {
            ++calls;
        }
        EXPECT_EQ(calls, c.calls);
        EXPECT_NE(log.find("-title\nAttach debugger\n-buttons\nAbort,Break,Launch Debugger,Continue\n-default\n"
                           "Launch Debugger\nYou can now attach a debugger to process "),
                  std::string::npos)
            << log;
        // The question is checked in two pieces, because what stands between "to process " and the
        // colon is not compared.
        EXPECT_NE(log.find(":\n\nClick Break if you have manually attached a debugger to this process\n\nClick Launch "
                           "Debugger to launch a debugger and connect to this process.\n\n\n---\n"),
                  std::string::npos)
            << log;
    }
}

TEST(MessageDialog, AssertionQuestionSkipsThrowsOrIgnoresThatSiteFromThenOn)
{
    // The program passes the same assertion three times. Skip Always (102) silences the two later
    // passes, so one call is logged. In the last case 105 is Break, which brings up the attach
    // question; there 104 means Continue, while in the assertion question it would be Abort. Two
    // skips follow, which makes four calls.
    struct Case {
        std::vector<int> codes;
        std::string out;
        int calls;
    } cases[] = {
        {{102}, "went on 0\nwent on 1\nwent on 2\n", 1},                  // Skip Always
        {{103, 101, 101}, "thrown 0\nwent on 1\nwent on 2\n", 3},         // Throw, Skip, Skip
        {{105, 104, 101, 101}, "went on 0\nwent on 1\nwent on 2\n", 4}, // Break, then Continue
    };
    for (const Case& c : cases) {
        DialogScript script(c.codes);
        ProgramRun r = ask({"assert"}, script.program);
        EXPECT_EQ(r.out, c.out);
        const std::string log = script.log();
        EXPECT_NE(log.find("-title\nAssertion Failed\n-buttons\nSkip,Skip Always,Throw,Abort,Break\n-default\nBreak\n"),
                  std::string::npos)
            << log;
        EXPECT_NE(log.find("i < 0"), std::string::npos) << log;
        int calls = 0;
        for (std::size_t at = log.find("---\n"); at != std::string::npos; at = log.find("---\n", at + 1)) {
            ++calls;
        }
        EXPECT_EQ(calls, c.calls);
    }
    // Abort stops the process; its crash dump lands in the script's folder.
    DialogScript script({104});
    ProgramRun r = programtest::runProgram({DIALOG, "assert"}, {{"MESSAGE_DIALOG_COMMAND", script.program}}, "",
                                           script.dir.path());
    // 134 is 128 + 6, and 6 is the number of SIGABRT.
    EXPECT_EQ(r.exitCode, 134);
    EXPECT_NE(r.err.find("Abort in process "), std::string::npos) << r.err;
}

TEST(MessageDialog, ADebugHostAsksBeforeItConnects)
{
    // In the attach question 104 is Continue, so the host goes on without a debugger.
    DialogScript script({104});
    ::setenv("MESSAGE_DIALOG_COMMAND", script.program.c_str(), 1);
    {
        // The variable has to be set in this process before the engine is constructed, and the
        // inner block ends the engine before it is removed again.
        plugintest::EngineStandIn engine(1, "debug");
        // The host connected only after the question was answered.
        EXPECT_NE(script.log().find("Attach debugger"), std::string::npos);
        base::core::SmartPtr<plugintest::RecordingReplyHandler> reply(new plugintest::RecordingReplyHandler());
        engine.create(1, "gain", 0, reply.get());
        EXPECT_EQ(reply->waitFor(1), std::vector<std::string>{"reply:CreatePluginInstanceReply"});
        EXPECT_EQ(engine.shutdown(), 0);
    }
    ::unsetenv("MESSAGE_DIALOG_COMMAND");
}

} // namespace
