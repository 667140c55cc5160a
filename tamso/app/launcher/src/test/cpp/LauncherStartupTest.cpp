/*
 * Checks the launcher's pure decisions without starting Java or opening a display. Command lines
 * go through the local parse() helper, and the resulting LauncherArguments, together with
 * LauncherPaths, feed the builders of the Java options and main arguments, whose exact contents
 * and order are compared. The temporary-folder and splash tests work on real files in a TempDir
 * that belongs to the test. Tests share no state, but inside one test the order matters where a
 * file is written before the code that reads it.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/stat.h>

#include "launcher/JavaStartup.h"
#include "launcher/LauncherArguments.h"
#include "launcher/Splash.h"
#include "support/TempDir.h"

using namespace launcher;
using base::core::String;

namespace {

// LauncherArguments::parse expects main()'s argc and argv, so the program name is put in front
// first. The list is taken by value, which leaves the table row untouched for the later
// comparison. An empty list thus arrives as one argument, and the first row shows that the name is
// not passed on.
LauncherArguments parse(std::vector<const char*> arguments) {
    arguments.insert(arguments.begin(), "QuontaStudio");
    return LauncherArguments::parse(int(arguments.size()), arguments.data());
}

// Turns a whole list into standard strings, so one EXPECT_EQ checks length, order and content
// together and prints both lists on failure.
std::vector<std::string> texts(const std::vector<String>& strings) {
    std::vector<std::string> result;
    for (const String& s : strings) {
        result.push_back(s.toStdString());
    }
    return result;
}

} // namespace

TEST(LauncherArguments, RecognisesItsOwnArgumentsAndPassesTheRestOn) {
    struct Row {
        std::vector<const char*> given;
        std::vector<std::string> passedOn;
        const char* testBot;
        bool asserts;
        bool splash;
    };
    // One "--asserts" is taken out and a second passes through: two given, one left. "--test-bot"
    // and its name are read but also passed on, and the first occurrence decides: with "" first,
    // the later "b" is not used. "--headless" and "--command-api" are likewise kept, and each
    // turns the splash off.
    const Row rows[] = {
        {{}, {}, "", false, true},
        {{"--asserts", "--asserts", "a.qnp"}, {"--asserts", "a.qnp"}, "", true, true},
        {{"--test-bot", "bot1"}, {"--test-bot", "bot1"}, "bot1", false, true},
        // A "--test-bot" without a successor is no test-bot mode.
        {{"x", "--test-bot"}, {"x", "--test-bot"}, "", false, true},
        {{"--test-bot", "", "--test-bot", "b"}, {"--test-bot", "", "--test-bot", "b"}, "", false, true},
        {{"--headless"}, {"--headless"}, "", false, false},
        {{"--command-api", "f"}, {"--command-api", "f"}, "", false, false},
    };
    for (const Row& row : rows) {
        const LauncherArguments arguments = parse(row.given);
        // Names the failing row by its first argument. The empty row needs its own text, since
        // given[0] does not exist there.
        SCOPED_TRACE(row.given.empty() ? "(none)" : row.given[0]);
        EXPECT_EQ(texts(arguments.arguments), row.passedOn);
        EXPECT_EQ(arguments.testBotName.toStdString(), row.testBot);
        EXPECT_EQ(arguments.asserts, row.asserts);
        EXPECT_EQ(arguments.showsSplash(), row.splash);
    }
    EXPECT_TRUE(parse({"--headless"}).headless);
    // Slashes instead of dots, because JNI looks classes up by that form of the name.
    EXPECT_STREQ(mainClassName(parse({"--headless"})), "com/quonta/tmo/headless/QuontaStudioHeadlessMain");
    EXPECT_STREQ(mainClassName(parse({})), "com/quonta/tmo/app/QuontaStudioMain");
}

// The name becomes part of folder names (see FoldersFollowTheTestBotName), so separators, dots,
// spaces and non-ASCII letters are refused; the bytes C3 A9 are an accented e in UTF-8. The empty
// name is valid, as it stands for running without a test bot.
TEST(LauncherArguments, TestBotNamesThatCouldLeaveTheirFolderAreRefused) {
    for (const char* good : {"", "bot1", "BOT_1-a"}) {
        EXPECT_TRUE(isValidTestBotName(String(good))) << good;
    }
    for (const char* bad : {"x/../..", "..", "a b", "bot\xC3\xA9", "a\\b"}) {
        EXPECT_FALSE(isValidTestBotName(String(bad))) << bad;
    }
}

TEST(JavaStartup, FoldersFollowTheTestBotName) {
    const LauncherPaths plain = makeLauncherPaths(String("/opt/qs"), String("/home/u/.local/share"),
                                                  String("/tmp"), String());
    EXPECT_EQ(plain.binDir.toStdString(), "/opt/qs/bin");
    EXPECT_EQ(plain.userDataDir.toStdString(), "/home/u/.local/share/Quonta Studio");
    EXPECT_EQ(plain.runtimeLibrary.toStdString(), "/opt/qs/jre/lib/server/libjvm.so");
    EXPECT_EQ(plain.temporaryDir.toStdString(), "/tmp/quonta");
    EXPECT_EQ(plain.engineExecutable.toStdString(), "/opt/qs/bin/QuontaAudioEngine");

    // The bot name is appended directly to the data folder but after a hyphen to the temporary
    // one. The crash log stays in the folder without the name, so it is found in one place for
    // every bot. The trailing slash of "/t/" must not be doubled.
    const LauncherPaths bot = makeLauncherPaths(String("/opt/qs"), String("/d"), String("/t/"), String("bot1"));
    EXPECT_EQ(bot.userDataDir.toStdString(), "/d/Quonta Studiobot1");
    EXPECT_EQ(bot.crashLog.toStdString(), "/d/Quonta Studio/quonta-studio-jvm-crash.log");
    EXPECT_EQ(bot.temporaryDir.toStdString(), "/t/quonta-bot1");
}

TEST(JavaStartup, OptionsAndMainArgumentsInTheirOrder) {
    const LauncherPaths paths = makeLauncherPaths(String("/opt/qs"), String("/d"), String("/tmp"), String());
    const LauncherArguments arguments = parse({"--asserts", "song.qnp"});
    const std::vector<std::string> options =
        buildJavaOptions(paths, arguments, std::string("-Djava.io.tmpdir=/tmp/quonta"),
                         debugAgentOption(String("5005w")), chooseCollector(false, false));
    // "--asserts" became -ea and is therefore absent from the main arguments below. The "w" after
    // the port asks Java to wait for the debugger: "5005w" gives suspend=y and address=5005. The
    // class path is relative and so depends on the working directory, while the library paths are
    // absolute.
    const std::vector<std::string> expected = {
        "-ea",
        "-Djava.io.tmpdir=/tmp/quonta",
        "-agentlib:jdwp=transport=dt_socket,server=y,suspend=y,address=5005",
        "-Djava.library.path=/opt/qs/bin",
        "-Djava.class.path=bin/quonta.jar:bin/cp:bin/libs.jar:bin/lwjgl.jar",
        "-Dorg.sqlite.lib.path=/opt/qs/bin",
        "-XX:ErrorFile=/d/Quonta Studio/quonta-studio-jvm-crash.log",
        "-XX:+UseZGC",
        "-Xms300m",
        "-Xmx3g",
    };
    EXPECT_EQ(options, expected);
    // These -D entries are arguments for the main method, not options of the virtual machine, and
    // they come before what the user gave.
    const std::vector<std::string> mainArguments = {
        "-DinstallationRoot=.", "-DexecutableDir=/opt/qs/bin", "-DexecutableDir64=/opt/qs/bin",
        "-DengineExecutable=/opt/qs/bin/QuontaAudioEngine", "-DfactoryLibrary=library",
        "-DresourceLocation=resources", "-Dzinth.include=resources/zinth/std", "-Djava.awt.headless=true",
        "song.qnp"};
    EXPECT_EQ(texts(buildMainArguments(paths, arguments)), mainArguments);
    // The handle is padded to 16 hexadecimal digits: the seven of 2a00001 get nine zeros in front.
    EXPECT_EQ(splashHandleArgument(0x2a00001).toStdString(), "-DsplashHWND=0x0000000002a00001");
}

TEST(JavaStartup, CollectorAndDebugAgentChoices) {
    // The first flag wins: when it is true, the second makes no difference.
    EXPECT_EQ(chooseCollector(true, false), Collector::Parallel);
    EXPECT_EQ(chooseCollector(true, true), Collector::Parallel);
    EXPECT_EQ(chooseCollector(false, true), Collector::G1);
    EXPECT_EQ(chooseCollector(false, false), Collector::Z);
    const LauncherPaths paths = makeLauncherPaths(String("/i"), String("/d"), String("/tmp"), String("b"));
    const auto options = buildJavaOptions(paths, parse({}), std::nullopt, std::nullopt, Collector::Parallel);
    // Heap sizes go with the collector: Parallel gets 512m as both start and limit, where Z above
    // got 300m and 3g. Taking the last three entries relies on the collector and the heap sizes
    // closing the list.
    EXPECT_EQ(std::vector<std::string>(options.end() - 3, options.end()),
              (std::vector<std::string>{"-XX:+UseParallelGC", "-Xms512m", "-Xmx512m"}));
    EXPECT_EQ(options.front(), "-Djava.library.path=/i/bin") << "no assertion, temp or agent option";

    EXPECT_EQ(debugPortVariable(String()).toStdString(), "QUONTA_DEBUG_PORT");
    // The bot name is put into lower case, so "BOT1" and "bot1" share one variable; without a name
    // its part and one underscore drop out.
    EXPECT_EQ(debugPortVariable(String("BOT1")).toStdString(), "QUONTA_bot1_DEBUG_PORT");
    EXPECT_EQ(debugPortVariable(String("bot1")).toStdString(), "QUONTA_bot1_DEBUG_PORT");
    EXPECT_EQ(*debugAgentOption(String("5005")), "-agentlib:jdwp=transport=dt_socket,server=y,suspend=n,address=5005");
    EXPECT_FALSE(debugAgentOption(String()).has_value());
}

TEST(JavaStartup, TemporaryFolderIsEmptiedOnlyWhenItIsTheUsersOwn) {
    base::core::test::TempDir dir;
    namespace fs = std::filesystem;
    const std::string own = dir.file("quonta");
    // A nested folder with a file in it shows that emptying goes all the way down, not just one
    // level.
    fs::create_directories(own + "/old/deeper");
    std::ofstream(own + "/old/file.txt") << "x";
    testing::internal::CaptureStdout();
    // The result is the finished Java option, ready to be handed to buildJavaOptions.
    EXPECT_EQ(prepareTemporaryDirectory(String(own.c_str())), "-Djava.io.tmpdir=" + own);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Using temporary directory " + own + "\n");
    EXPECT_TRUE(fs::is_directory(own));
    EXPECT_TRUE(fs::is_empty(own));

    // Neither "a" nor "a/b" exists yet, so the parents have to be created as well.
    const std::string fresh = dir.file("a/b/quonta-bot");
    EXPECT_TRUE(prepareTemporaryDirectory(String(fresh.c_str())).has_value());
    EXPECT_TRUE(fs::is_directory(fresh));

    // A link (here to a folder with content that must survive) is refused.
    const std::string precious = dir.file("precious");
    fs::create_directories(precious);
    std::ofstream(precious + "/keep.txt") << "keep";
    const std::string link = dir.file("linked");
    fs::create_directory_symlink(precious, link);
    testing::internal::CaptureStderr();
    // No value means no java.io.tmpdir option, which leaves Java with its own default folder.
    EXPECT_FALSE(prepareTemporaryDirectory(String(link.c_str())).has_value());
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Cannot use custom temporary directory path " + link +
                  " using Java default temporary directory instead\n");
    EXPECT_TRUE(fs::exists(precious + "/keep.txt"));

    const std::string plainFile = dir.file("file");
    std::ofstream(plainFile) << "x";
    testing::internal::CaptureStderr();
    EXPECT_FALSE(prepareTemporaryDirectory(String(plainFile.c_str())).has_value());
    // Ends the capture and drops the text; gtest allows only one stderr capture at a time, so each
    // must be fetched before the next begins.
    testing::internal::GetCapturedStderr();
}

TEST(Splash, ImageChoiceAndScaledSize) {
    base::core::test::TempDir dir;
    const String data(dir.path().c_str());
    // Must run before the loop below writes ".splash", as it covers the case where that file does
    // not exist.
    EXPECT_EQ(getSplashImageRelativePath(data).toStdString(), "/resources/splash-quonta-studio.png");
    struct Row {
        const char* content;
        const char* expected;
    };
    // Only the first line counts, and an empty one means the standard picture. Just "\n" ends the
    // line, so a "\r" before it stays part of the file name.
    const Row rows[] = {
        {"beta\nignored", "/resources/splash-quonta-beta.png"},
        {"beta", "/resources/splash-quonta-beta.png"},
        {"", "/resources/splash-quonta-studio.png"},
        {"\nbeta", "/resources/splash-quonta-studio.png"},
        {"beta\r\n", "/resources/splash-quonta-beta\r.png"},
    };
    for (const Row& row : rows) {
        // The stream is a temporary, so the file is closed and complete before the next statement
        // reads it.
        std::ofstream(dir.file(".splash"), std::ios::trunc) << row.content;
        EXPECT_EQ(getSplashImageRelativePath(data).toStdString(), row.expected) << row.content;
    }

    struct SizeRow {
        int imageWidth, imageHeight, dpi, width, height;
    };
    // Each side is multiplied by dpi / 192 and rounded down: 1200 * 144 / 192 = 900, and 1201 * 96
    // / 192 = 600.5 becomes 600.
    const SizeRow sizes[] = {
        {1200, 800, 96, 600, 400}, {1200, 800, 144, 900, 600}, {1200, 800, 192, 1200, 800}, {1201, 801, 96, 600, 400},
    };
    for (const SizeRow& row : sizes) {
        int width = 0;
        int height = 0;
        scaledSplashSize(row.imageWidth, row.imageHeight, row.dpi, 192, width, height);
        EXPECT_EQ(width, row.width);
        EXPECT_EQ(height, row.height);
    }
}
