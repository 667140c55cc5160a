// The "test" and "test-local" modes of the real program on folders of
// Debian's VST 2 plug-ins and our module that dies as it opens: what passed
// and failed, the summary file's exact text and the exit code.

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ProgramRun.h"
#include "support/TempDir.h"

namespace {

const char* const FREEVERB = "/usr/lib/vst/MaFreeverb-vst.so";
const char* const KARS = "/usr/lib/vst/Kars-vst.so";

struct Row {
    const char* what;
    const char* mode;
    bool debianPlugins;
    bool crashingModule;
    int exitCode;
    // The summary; "<dir>" stands for the plug-in folder.
    std::string summary;
};

std::string replaced(std::string text, const std::string& from, const std::string& to)
{
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

TEST(SelfTest, EachPluginUnderAFolderPassesOrFailsIntoTheSummary)
{
    if (::access(FREEVERB, R_OK) != 0 || ::access(KARS, R_OK) != 0) {
        GTEST_SKIP() << "Debian's VST 2 plug-ins are not installed";
    }
    const std::string passedTwo = "Passed plugins:\n\n"
                                  "    <dir>/Kars-vst.so:1145795187\n"
                                  "    <dir>/MaFreeverb-vst.so:1145923190\n";
    const Row rows[] = {
        {"sandboxed, one crash", "test", true, true, 1,
         passedTwo + "\n\nFailed plugins:\n\n<dir>/vst2-crash-on-open.so:1364489010:\n"
                     "        Plugin host died: Could not read async reply: End of stream: Broken pipe\n"
                     "\n\nPassed : 2 Failed: 1 Misbehaving: 0\n"},
        {"in process", "test-local", true, false, 0, passedTwo + "\n\nPassed : 2 Failed: 0 Misbehaving: 0\n"},
        {"no plug-ins", "test", false, false, 0, "Passed plugins:\n\n\n\nPassed : 0 Failed: 0 Misbehaving: 0\n"},
        // In process the crash takes the whole run with it: no summary.
        {"in process, one crash", "test-local", false, true, -1000, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        base::core::test::TempDir scratch;
        const std::string plugins = scratch.file("plugins");
        const std::string cwd = scratch.file("cwd");
        std::filesystem::create_directories(plugins);
        std::filesystem::create_directories(cwd);
        std::ofstream(plugins + "/notes.txt") << "not a plug-in\n";
        if (row.debianPlugins) {
            std::filesystem::create_symlink(FREEVERB, plugins + "/MaFreeverb-vst.so");
            std::filesystem::create_symlink(KARS, plugins + "/Kars-vst.so");
        }
        if (row.crashingModule) {
            std::filesystem::copy_file(QUONTA_TEST_VST2_CRASH_MODULE, plugins + "/vst2-crash-on-open.so");
        }
        const programtest::ProgramRun run =
            programtest::runProgram({QUONTA_PLUGIN_HOST_PROGRAM, row.mode, plugins}, {}, "", cwd);
        EXPECT_EQ(run.exitCode, row.exitCode) << run.out << run.err;
        EXPECT_EQ(programtest::readWholeFile(cwd + "/test-results.txt"), replaced(row.summary, "<dir>", plugins));
        if (row.crashingModule && row.exitCode == 1) {
            EXPECT_NE(run.err.find("Could not test plug-in: Plugin host died: "), std::string::npos) << run.err;
            // One sandboxed host per plug-in, one after another.
            std::size_t hosts = 0;
            for (std::size_t at = run.out.find("Plugin host process exited with code: 0"); at != std::string::npos;
                 at = run.out.find("Plugin host process exited with code: 0", at + 1)) {
                ++hosts;
            }
            EXPECT_EQ(hosts, 2u) << run.out;
            // The dead host's log names how it ended and what it ran; the
            // two that were asked to end report no failure.
            EXPECT_NE(run.out.find("was ended by signal 6 (SIGABRT) while running 1364489010 from " + plugins +
                                   "/vst2-crash-on-open.so\n"),
                      std::string::npos)
                << run.out;
            EXPECT_EQ(run.out.find("\nCould not read async reply"), run.out.rfind("\nCould not read async reply"))
                << run.out;
            EXPECT_EQ(run.out.find("Communication lost"), std::string::npos) << run.out;
        }
        if (row.crashingModule) {
            // Named before its code runs, also when it takes the run with it.
            EXPECT_NE(run.out.find("Testing plugin " + plugins + "/vst2-crash-on-open.so\nPlugin id: 1364489010\n"),
                      std::string::npos)
                << run.out;
        }
        if (row.debianPlugins) {
            EXPECT_TRUE(std::filesystem::exists(cwd + "/test-preset.fxb"));
        }
    }
}

TEST(SelfTest, AnUnwritableSummaryIsReportedAndTheCountStands)
{
    base::core::test::TempDir scratch;
    const std::string plugins = scratch.file("plugins");
    const std::string cwd = scratch.file("cwd");
    std::filesystem::create_directories(plugins);
    // A folder where the file would go: it cannot be written.
    std::filesystem::create_directories(cwd + "/test-results.txt");
    const programtest::ProgramRun run = programtest::runProgram({QUONTA_PLUGIN_HOST_PROGRAM, "test", plugins}, {}, "", cwd);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_NE(run.err.find("Error saving test results: "), std::string::npos) << run.err;
    EXPECT_NE(run.out.find("Passed : 0 Failed: 0 Misbehaving: 0"), std::string::npos) << run.out;
}

} // namespace
