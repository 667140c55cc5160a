/*
 * Works out where the program keeps its files and with which options and arguments Java is to run.
 * The LauncherPaths from makeLauncherPaths feed both buildMainArguments and buildJavaOptions. The
 * latter also takes a collector and two optional strings, of the kind chooseCollector,
 * prepareTemporaryDirectory and debugAgentOption return, and leaves out what is absent. Apart from
 * the environment look-ups and prepareTemporaryDirectory, which changes the disk, the functions
 * only compute from their arguments.
 */
#include "launcher/JavaStartup.h"

#include <cinttypes>
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

#include "base/core/Exception.h"
#include "base/core/LocalFileSystem.h"
#include "base/core/OutputStream.h"
#include "base/core/StringBuilder.h"
#include "base/core/System.h"

namespace launcher {

using base::core::LocalFileSystem;
using base::core::StringBuilder;
using base::core::System;

// An unset variable and an empty one both give an empty string; a caller that must tell them apart
// passes `found`, which may be null.
String environment(const char* name, bool* found) {
    bool present = false;
    String value = System::getEnvironmentVariable(String(name), &present);
    if (found != nullptr) {
        *found = present;
    }
    return present ? value : String();
}

LauncherPaths makeLauncherPaths(const String& installationDir, const String& dataHome, const String& tempBase,
                                const String& testBotName) {
    LauncherPaths paths;
    paths.installationDir = installationDir;
    paths.binDir = (StringBuilder() << installationDir << "/bin").toString();
    // The bot's name follows without a separator, giving each bot its own data directory. The
    // crash log below leaves the name out, so all of them share one path.
    paths.userDataDir = (StringBuilder() << dataHome << "/Quonta Studio" << testBotName).toString();
    paths.crashLog = (StringBuilder() << dataHome << "/Quonta Studio/quonta-studio-jvm-crash.log").toString();
    paths.runtimeLibrary = (StringBuilder() << installationDir << "/jre/lib/server/libjvm.so").toString();
    StringBuilder temporary;
    // A slash is added only where the base lacks one: "/tmp" and "/tmp/" both give "/tmp/quonta",
    // or "/tmp/quonta-Bot1" for a bot named Bot1.
    temporary << tempBase << (tempBase.endsWith(String("/")) ? "" : "/") << "quonta";
    if (!testBotName.isEmpty()) {
        temporary << "-" << testBotName;
    }
    paths.temporaryDir = temporary.toString();
    paths.engineExecutable = (StringBuilder() << paths.binDir << "/QuontaAudioEngine").toString();
    return paths;
}

// An empty variable counts as unset. With neither variable usable the result is empty, which the
// caller has to check before building paths on it.
String getDataHome() {
    String xdg = environment("XDG_DATA_HOME");
    if (!xdg.isEmpty()) {
        return xdg;
    }
    String home = environment("HOME");
    if (!home.isEmpty()) {
        return (StringBuilder() << home << "/.local/share").toString();
    }
    return String();
}

String getTemporaryBase() {
    String base = environment("TMPDIR");
    return base.isEmpty() ? String("/tmp") : base;
}

Collector chooseCollector(bool testBot, bool zgcDisabled) {
    // A test bot gets the parallel collector even when `zgcDisabled` is set.
    if (testBot) {
        return Collector::Parallel;
    }
    return zgcDisabled ? Collector::G1 : Collector::Z;
}

String debugPortVariable(const String& testBotName) {
    if (testBotName.isEmpty()) {
        return String("QUONTA_DEBUG_PORT");
    }
    StringBuilder name;
    name << "QUONTA_";
    for (int i = 0; i < testBotName.length(); ++i) {
        char32_t c = testBotName[i];
        // Only ASCII capitals are lowered, whatever the locale: "Bot1" gives
        // "QUONTA_bot1_DEBUG_PORT". Environment names are case-sensitive on Linux, so the variable
        // must be spelled just so.
        if (c >= U'A' && c <= U'Z') {
            c = c - U'A' + U'a';
        }
        name.append(c);
    }
    name << "_DEBUG_PORT";
    return name.toString();
}

// A trailing "w" makes Java wait for a debugger before it runs main: "5005w" gives suspend=y and
// address=5005, while "5005" gives suspend=n. The rest of the value is passed on unchecked.
std::optional<std::string> debugAgentOption(const String& portValue) {
    if (portValue.isEmpty()) {
        return std::nullopt;
    }
    String address = portValue;
    const char* suspend = "n";
    if (portValue.endsWith(String("w"))) {
        address = portValue.substring(0, portValue.length() - 1);
        suspend = "y";
    }
    return "-agentlib:jdwp=transport=dt_socket,server=y,suspend=" + std::string(suspend) +
           ",address=" + address.toStdString();
}

const char* mainClassName(const LauncherArguments& arguments) {
    return arguments.headless ? "com/quonta/tmo/headless/QuontaStudioHeadlessMain"
                              : "com/quonta/tmo/app/QuontaStudioMain";
}

// The fixed entries come first and the user's arguments follow in their order. Values such as "."
// and "resources" are relative, so they depend on the working directory.
std::vector<String> buildMainArguments(const LauncherPaths& paths, const LauncherArguments& arguments) {
    std::vector<String> result = {
        String("-DinstallationRoot=."),
        (StringBuilder() << "-DexecutableDir=" << paths.binDir).toString(),
        (StringBuilder() << "-DexecutableDir64=" << paths.binDir).toString(),
        (StringBuilder() << "-DengineExecutable=" << paths.engineExecutable).toString(),
        String("-DfactoryLibrary=library"),
        String("-DresourceLocation=resources"),
        String("-Dzinth.include=resources/zinth/std"),
        String("-Djava.awt.headless=true"),
    };
    result.insert(result.end(), arguments.arguments.begin(), arguments.arguments.end());
    return result;
}

String splashHandleArgument(uint64_t handle) {
    char digits[32];
    // Zero-padded to 16 digits: 0x1a becomes "0x000000000000001a". That is 18 characters and the
    // terminator, well within the buffer.
    std::snprintf(digits, sizeof digits, "0x%016" PRIx64, handle);
    return (StringBuilder() << "-DsplashHWND=" << digits).toString();
}

// Returns plain options only, one per element, in the form JavaRuntime::create takes; the print
// hook is added there.
std::vector<std::string> buildJavaOptions(const LauncherPaths& paths, const LauncherArguments& arguments,
                                          const std::optional<std::string>& temporaryDirOption,
                                          const std::optional<std::string>& debugAgent, Collector collector) {
    const std::string bin = paths.binDir.toStdString();
    std::vector<std::string> options;
    if (arguments.asserts) {
        options.emplace_back("-ea");
    }
    if (temporaryDirOption) {
        options.push_back(*temporaryDirOption);
    }
    if (debugAgent) {
        options.push_back(*debugAgent);
    }
    options.push_back("-Djava.library.path=" + bin);
    // Relative entries are looked up from the working directory, unlike the library paths, which
    // are built from `binDir`.
    options.emplace_back("-Djava.class.path=bin/quonta.jar:bin/cp:bin/libs.jar:bin/lwjgl.jar");
    options.push_back("-Dorg.sqlite.lib.path=" + bin);
    options.push_back("-XX:ErrorFile=" + paths.crashLog.toStdString());
    switch (collector) {
    case Collector::Parallel:
        // Equal start and maximum sizes fix the heap at 512 MB; the other two collectors may grow
        // theirs from 300 MB to 3 GB.
        options.insert(options.end(), {"-XX:+UseParallelGC", "-Xms512m", "-Xmx512m"});
        break;
    case Collector::Z:
        options.insert(options.end(), {"-XX:+UseZGC", "-Xms300m", "-Xmx3g"});
        break;
    case Collector::G1:
        options.insert(options.end(), {"-XX:+UseG1GC", "-Xms300m", "-Xmx3g"});
        break;
    }
    return options;
}

// Leaves an empty directory at `path` and returns the option that points Java to it. On an
// IOException it prints a notice and returns nothing, so start-up can go on with Java's default.
std::optional<std::string> prepareTemporaryDirectory(const String& path) {
    LocalFileSystem* files = LocalFileSystem::getInstance();
    const std::string native = path.toStdString();
    try {
        struct stat info {};
        // lstat does not follow a symbolic link, so a link is refused as not being a directory,
        // even if it leads to one.
        if (::lstat(native.c_str(), &info) == 0) {
            if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid()) {
                throw base::core::IOException("not a directory of this user");
            }
            // Reached only after the owner check, since everything inside is deleted, including
            // what an earlier run left behind.
            files->deleteContents(path);
        } else {
            files->createDirectories(path);
            // A directory of the same name made at this moment by someone
            // else is refused as above.
            if (::lstat(native.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid()) {
                throw base::core::IOException("not a directory of this user");
            }
        }
    } catch (const base::core::IOException&) {
        System::err()->println((StringBuilder() << "Cannot use custom temporary directory path " << path
                                                << " using Java default temporary directory instead")
                                   .toString());
        System::err()->flush();
        return std::nullopt;
    }
    System::out()->println((StringBuilder() << "Using temporary directory " << path).toString());
    System::out()->flush();
    return "-Djava.io.tmpdir=" + native;
}

} // namespace launcher
