// The program entry's checks: argument counts, words and file names.

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "IoTestSupport.h"
#include "pluginhost/PluginHostMain.h"

using namespace pluginhost;

namespace {

// Runs the real host program through the shell and compares its exit code and printed text with
// what each wrong command line should give, then calls the argument parsers directly in this
// process. The first three tests go through one helper, which returns a run's exit code and both
// output streams. The last two walk tables of inputs and expected results, and need no child
// process.
struct HostRun {
    int exitCode;
    std::string err;
    std::string out;
};

// Runs the host program with arguments (already quoted for the shell).
HostRun runHost(const std::string& arguments)
{
    iotest::TempDirectory dir;
    const std::string out = dir.file("out");
    const std::string err = dir.file("err");
    // The shell splits the arguments into words, so a test passes a whole command line as one
    // string. Each stream gets its own file, which lets a test tell an error message from usage
    // text.
    const std::string command =
        std::string("\"") + QUONTA_PLUGIN_HOST_PROGRAM + "\" " + arguments + " >" + out + " 2>" + err;
    const int status = std::system(command.c_str());
    auto read = [](const std::string& path) {
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    };
    // The values follow the field order, error text before output. An exit code lies between 0 and
    // 255, so -1000 can't be mistaken for one when the shell could not be run or was ended by a
    // signal.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1000, read(err), read(out)};
}

TEST(PluginHostArguments, HostModeWithElevenOrFourteenArgumentsEndsAt255)
{
    // 11 and 14 arguments in all, program included. No pipe of these names
    // exists, so reaching the connection would print something else.
    for (const char* arguments : {"host g 48000 64 p1 2 dpi-aware 1 d d",
                                  "host g 48000 64 p1 2 dpi-aware 1 d d shm trace extra"}) {
        HostRun run = runHost(arguments);
        EXPECT_EQ(run.exitCode, 255) << arguments;
        EXPECT_EQ(run.err, "Incorrect number of arguments to the host action\n") << arguments;
    }
}

TEST(PluginHostArguments, HostModeWithoutItsEngineSaysWhyAndEndsAt255)
{
    // Twelve arguments with the program, so the count is accepted and the run gets as far as
    // opening the shared memory.
    HostRun run = runHost("host g 48000 64 nosuchpipe 2 dpi-aware 1 d d 00000000-0000-0000-0000-000000000000");
    EXPECT_EQ(run.exitCode, 255);
    EXPECT_NE(run.err.find("PluginHost: Could not connect to the engine: Could not open shared memory"),
              std::string::npos)
        << run.err;
    run = runHost("host g fast 64 p 2 dpi-aware 1 d d shm");
    EXPECT_EQ(run.exitCode, 255);
    EXPECT_NE(run.err.find("PluginHost: Invalid argument to the host action"), std::string::npos) << run.err;
}

TEST(PluginHostArguments, OtherModesCheckTheirArguments)
{
    // This action counts only the words after its own name: "1234 5" makes 2.
    HostRun run = runHost("metadata 1234 5");
    EXPECT_EQ(run.exitCode, 255);
    EXPECT_EQ(run.err, "PluginHost: Expecting 3 arguments to the metadata action but got 2\n");
    run = runHost("check-dpi-aware id /nonexistent/plugin.vst3");
    EXPECT_EQ(run.exitCode, 255);
    // Searching backwards from position 0 can match only at the start, so this checks how the
    // output begins.
    EXPECT_EQ(run.out.rfind("Error: file does not exists.\n\nUsage:\n", 0), 0u) << run.out;
    run = runHost("only-two");
    EXPECT_EQ(run.exitCode, 255);
    EXPECT_NE(run.out.find("  plugin-host <action> <vstpath>"), std::string::npos);
    // The test library is no VST 2 plug-in.
    run = runHost(std::string("check-dpi-aware id ") + QUONTA_TEST_PLUGIN_LIBRARY);
    EXPECT_EQ(run.exitCode, 255);
    EXPECT_NE(run.out.find("Exception thrown checking DPI Aware: Not a plug-in file"), std::string::npos);
}

TEST(PluginHostArguments, HostSettingsFromTheirWords)
{
    struct Case {
        const char* dpi;
        // Null leaves the thirteenth argument out, while "" passes it empty.
        const char* options;
        // Words match by exact case, and the options by content: "nontraceable" contains "trace"
        // and so turns on trace alone.
        bool dpiAware, trace, debug;
    } cases[] = {
        {"dpi-aware", nullptr, true, false, false},     {"Dpi-aware", nullptr, false, false, false},
        {"not-dpi-aware", "", false, false, false},     {"dpi-aware", "debug-trace", true, true, true},
        {"dpi-aware", "nontraceable", true, true, false}, {"dpi-aware", "DEBUG-TRACE", true, false, false},
    };
    for (const Case& c : cases) {
        // The blanks in " 48000" and "64 " must not stop the numbers from being read.
        std::vector<base::core::String> args = {"p", "host", "g", " 48000", "64 ", "7-1", "3", c.dpi, "8", "jack",
                                                "jack", "shm"};
        if (c.options != nullptr) {
            args.push_back(c.options);
        }
        const HostSettings s = parseHostSettings(args);
        EXPECT_EQ(s.dpiAware, c.dpiAware) << c.dpi;
        EXPECT_EQ(s.trace, c.trace) << (c.options ? c.options : "");
        EXPECT_EQ(s.debug, c.debug) << (c.options ? c.options : "");
        EXPECT_EQ(s.sampleRate, 48000);
        EXPECT_EQ(s.blockSize, 64);
        EXPECT_EQ(s.audioContextCount, 3);
        EXPECT_EQ(s.audioDeviceType, 8);
    }
}

TEST(PluginHostArguments, PluginApiForFileName)
{
    // Only the last path component's extension counts: "/p/x.vst3/Contents/x.dll" gives 0, not 1,
    // and a trailing slash leaves no name to judge.
    struct Case {
        const char* path;
        int api; // -1: none
    } cases[] = {
        {"/p/.hidden.vst3", -1}, {"/p/x.vst3/Contents/x.dll", 0}, {"x.vst", 0},     {"x.VST3", -1},
        {"/p/x.vst3", 1},        {"/p/x.clap", 2},                {"/p/x.so", 0},   {"/p/x.dll", 0},
        {"/p/readme", -1},       {"/p/x.vst3/", -1},
    };
    for (const Case& c : cases) {
        const auto api = pluginApiForFileName(c.path);
        EXPECT_EQ(api ? *api : -1, c.api) << c.path;
    }
}

} // namespace
