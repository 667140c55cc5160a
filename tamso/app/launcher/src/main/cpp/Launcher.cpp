/*
 * Starts a Java virtual machine inside this process and runs the application's main class in it,
 * or passes the command line to an instance that is already running. launcherMain works in a fixed
 * order: it checks the CPU and the arguments, claims the instance, becomes the root of its child
 * processes, then collects paths, runtime and options in one JavaStart. A separate thread hands
 * that to runJava, which loads the library, creates the machine, shows the splash and runs the
 * main class. launcherMain waits for that thread, then gives up the instance and ends the
 * remaining children.
 */
#include "launcher/Launcher.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <unistd.h>

#include "base/core/ChildProcess.h"
#include "base/core/Exception.h"
#include "base/core/LocalFileSystem.h"
#include "base/core/OutputStream.h"
#include "base/core/StringBuilder.h"
#include "base/core/System.h"
#include "base/core/Thread.h"
#include "launcher/ErrorReporting.h"
#include "launcher/JavaRuntime.h"
#include "launcher/JavaStartup.h"
#include "launcher/LauncherArguments.h"
#include "launcher/ProcessJob.h"
#include "launcher/SingleInstance.h"
#include "launcher/Splash.h"

namespace launcher {

using base::core::LocalFileSystem;
using base::core::StringBuilder;
using base::core::System;

namespace {

// A parent process sees this exit value as 255, which is why restartWithoutZgc maps 255 back to
// it.
constexpr int FAILED = -1;

// Answers an empty string when the link cannot be read; launcherMain turns that into an error
// message.
String ownExecutablePath() {
    char buffer[PATH_MAX + 1];
    const ssize_t length = ::readlink("/proc/self/exe", buffer, PATH_MAX);
    if (length <= 0) {
        return String();
    }
    // readlink writes no terminating NUL, so the string is built from the returned length.
    return String(buffer, int(length));
}

// Tests existence alone: a library that is present but cannot be loaded passes here and is
// reported by runJava.
bool fileExists(const String& path) {
    return ::access(path.toStdString().c_str(), F_OK) == 0;
}

// The installation's runtime, else the one of $JAVA_HOME; empty when none.
String locateRuntime(const LauncherPaths& paths) {
    if (fileExists(paths.runtimeLibrary)) {
        return paths.runtimeLibrary;
    }
    printConsoleError(String("Couldn't find embedded JRE"));
    const String javaHome = environment("JAVA_HOME");
    if (!javaHome.isEmpty()) {
        const String machineRuntime = (StringBuilder() << javaHome << "/lib/server/libjvm.so").toString();
        if (fileExists(machineRuntime)) {
            return machineRuntime;
        }
    }
    return String();
}

// The two nullptr lines appear only when they apply, so a report with neither means that the
// result code alone was the failure.
String failureReport(int result, const JavaRuntime& runtime, const std::vector<std::string>& options) {
    StringBuilder text;
    text << "Couldn't create Java VM\n"
         << "Exit code: " << result << "\n";
    if (!runtime.hasMachine()) {
        text << "jvm == nullptr\n";
    }
    if (!runtime.hasEnvironment()) {
        text << "env == nullptr\n";
    }
    text << JavaRuntime::capturedOutput() << "Options:\n";
    for (const std::string& option : options) {
        text << option << "\n";
    }
    return text.toString();
}

// Starts this program again with its own arguments and the Z collector
// disabled, and answers the copy's exit status.
int restartWithoutZgc(int argc, char** argv, SingleInstance& instance) {
    printConsoleError(String("Could not create JVM with ZGC, trying again with ZGC disabled"));
    ::setenv("QUONTA_DISABLE_ZGC", "1", 1);
    // The copy must be able to become the instance.
    instance.release();
    // The resolved path replaces argv[0], which may be relative and would no longer resolve,
    // because runJava has already changed the working directory. The other arguments come from
    // argv and not from the parsed list, which has lost its "--asserts".
    std::vector<String> command = {ownExecutablePath()};
    for (int i = 1; i < argc; ++i) {
        command.emplace_back(argv[i]);
    }
    base::core::SmartPtr<base::core::ChildProcess> child(new base::core::ChildProcess());
    try {
        child->start(command);
    } catch (const base::core::IOException& e) {
        showErrorMessageWithReason(String("exception"), e.getMessage());
        return FAILED;
    }
    // Waiting keeps this process alive as long as the copy: returning early would lead to endJob,
    // which kills the copy as a descendant.
    const int status = child->waitFor();
    // The copy reported -1 as 255; hand its status on unchanged.
    return status == 255 ? FAILED : status;
}

// What the Java thread works from. launcherMain fills it completely before the thread starts and
// runJava takes it as const, so it needs no lock.
struct JavaStart {
    LauncherPaths paths;
    LauncherArguments arguments;
    String runtimePath;
    // Used twice: to create the machine, and to list the options in the failure report.
    std::vector<std::string> options;
    // Its effect on the machine is already contained in the options; runJava reads it just to
    // decide whether a lack of memory leads to a restart.
    Collector collector = Collector::G1;
};

// Runs on the Java thread and answers the exit code: 0 after the main class ended without a
// failure, the copy's status after a restart, otherwise FAILED.
int runJava(const JavaStart& start, int argc, char** argv, SingleInstance& instance) {
    JavaRuntime runtime;
    String reason;
    switch (runtime.load(start.runtimePath, reason)) {
    case JavaRuntime::LoadResult::notLoaded:
        showErrorMessageWithReason((StringBuilder() << "Couldn't load DLL " << start.runtimePath << ".").toString(),
                                   reason);
        return FAILED;
    case JavaRuntime::LoadResult::noEntryPoint:
        showErrorMessageWithReason(String("Couldn't find JNI_CreateJavaVM.\n"), reason);
        return FAILED;
    case JavaRuntime::LoadResult::loaded:
        break;
    }
    // The working directory belongs to the whole process, so relative paths used from here on,
    // those of Java code included, start at the installation directory.
    if (::chdir(start.paths.installationDir.toStdString().c_str()) != 0) {
        showErrorMessage(String("SetCurrentDirectory failed.\n"), true);
        return FAILED;
    }
    // Kept modifiable because the splash handle is appended further down, once the window exists.
    std::vector<String> mainArguments = buildMainArguments(start.paths, start.arguments);

    int result = 0;
    try {
        result = runtime.create(start.options);
    } catch (...) {
        showErrorMessage(String("exception"), false);
        return FAILED;
    }
    // Just this pairing is retried: no memory with another collector, or another error with ZGC,
    // goes on to the general check below.
    if (start.collector == Collector::Z && result == JavaRuntime::RESULT_NO_MEMORY) {
        return restartWithoutZgc(argc, argv, instance);
    }
    // A result that is not negative is not enough; both the machine and its environment must be
    // there as well.
    if (result < 0 || !runtime.hasMachine() || !runtime.hasEnvironment()) {
        showErrorMessage(failureReport(result, runtime, start.options), false);
        return FAILED;
    }

    // The splash starts after the machine has been created, so the error exits above and the
    // restart have no window to close.
    if (start.arguments.showsSplash()) {
        // The file system's path form has no leading "/": normalised there,
        // then made native again, the picture's path stays absolute.
        const String image = LocalFileSystem::toNativePath(LocalFileSystem::normalizePath(
            (StringBuilder() << start.paths.installationDir << getSplashImageRelativePath(start.paths.userDataDir))
                .toString()));
        // 192 is the resolution the picture is drawn for: on a 96 dpi monitor the scale is 96 /
        // 192 = 0.5, and a picture 600 pixels wide is shown 300 wide.
        const uint64_t handle = startSplash(image, getPrimaryMonitorDpi(), 192);
        // Without a display there is no window to close: no entry.
        if (handle != 0) {
            mainArguments.push_back(splashHandleArgument(handle));
        }
    }

    // An empty string stands for success; anything else is the message to show.
    const String failure = runtime.runMain(mainClassName(start.arguments), mainArguments);
    if (!failure.isEmpty()) {
        // The case is recognised by its exact wording, so this literal and the text runMain
        // answers have to change together.
        if (failure == String("Java Exception calling void")) {
            showErrorMessage(failure, true);
        } else {
            showErrorMessage(failure, false);
        }
        // Returns at once when no splash was started; otherwise it waits until the splash thread
        // has ended.
        closeSplash();
        return FAILED;
    }
    runtime.destroy();
    closeSplash();
    return 0;
}

} // namespace

int launcherMain(int argc, char** argv) {
    if (!__builtin_cpu_supports("sse4.1")) {
        showErrorMessage(String("A CPU which supports the SSE4.1 instruction set is required to run Quonta Studio. "
                                "(since version 3.3)"),
                         false);
        return FAILED;
    }
    JavaStart start;
    start.arguments = LauncherArguments::parse(argc, argv);
    // Checked before its first use, because the name becomes part of the instance's name and is
    // passed on to build paths and the name of an environment variable. An empty name is valid and
    // means no test bot.
    if (!isValidTestBotName(start.arguments.testBotName)) {
        showErrorMessage((StringBuilder() << "Invalid test-bot name: " << start.arguments.testBotName).toString(),
                         false);
        return FAILED;
    }
    if (start.arguments.asserts) {
        System::out()->println("Assertions enabled");
        System::out()->flush();
    }

    SingleInstance instance;
    if (!instance.claim(start.arguments.testBotName)) {
        // The instance is the machine's, its files are its user's: another
        // user's instance is handed nothing (nor one that cannot be told).
        const long holder = SingleInstance::holderUserId(start.arguments.testBotName);
        // An unknown holder is reported as -1, which equals no real user id, so that case is
        // refused here too.
        if (holder != long(::geteuid())) {
            printConsoleError(String(holder < 0 ? UNKNOWN_USERS_INSTANCE : ANOTHER_USERS_INSTANCE));
            return FAILED;
        }
        return handOverToRunningInstance(start.arguments.arguments, getDataHome());
    }
    // Comes after the claim, so a start that merely hands over its arguments never sets up the
    // killing of descendants.
    becomeJobRoot();

    const String executable = ownExecutablePath();
    if (executable.isEmpty()) {
        showErrorMessage(String("Couldn't get module filename.\n"), true);
        return FAILED;
    }
    // Everything before the last slash is the directory: "/opt/quonta/launcher" gives
    // "/opt/quonta".
    const std::string native = executable.toStdString();
    const size_t slash = native.rfind('/');
    if (slash == std::string::npos) {
        showErrorMessage(String("Couldn't get module parent directory.\n"), false);
        return FAILED;
    }
    const String dataHome = getDataHome();
    start.paths = makeLauncherPaths(String(native.substr(0, slash)), dataHome, getTemporaryBase(),
                                    start.arguments.testBotName);
    // A failure does not stop the start; the splash, for one, falls back to its default picture
    // when it can read nothing in this directory.
    try {
        LocalFileSystem::getInstance()->createDirectories(start.paths.userDataDir);
    } catch (const base::core::IOException&) {
    }

    start.runtimePath = locateRuntime(start.paths);
    if (start.runtimePath.isEmpty()) {
        showErrorMessage(String("Couldn't locate JRE.\n"), false);
        return FAILED;
    }
    printConsoleError((StringBuilder() << "Using Java DLL: " << start.runtimePath).toString());

    // restartWithoutZgc sets this variable for its copy, and through this flag it reaches the
    // choice of collector.
    bool zgcDisabled = false;
    environment("QUONTA_DISABLE_ZGC", &zgcDisabled);
    start.collector = chooseCollector(start.arguments.isTestBot(), zgcDisabled);
    if (start.collector == Collector::Z) {
        printConsoleError(String("Using ZGC"));
    } else if (start.collector == Collector::G1) {
        printConsoleError(String("Using G1GC"));
    }
    const auto temporaryOption = prepareTemporaryDirectory(start.paths.temporaryDir);
    const auto debugAgent =
        debugAgentOption(environment(debugPortVariable(start.arguments.testBotName).toStdString().c_str()));
    start.options = buildJavaOptions(start.paths, start.arguments, temporaryOption, debugAgent, start.collector);

    // Written by the Java thread and read after join, which orders the two accesses without an
    // atomic. It stays FAILED unless runJava returns.
    int exitCode = FAILED;
    // The lambda refers to locals of this function, so join must come before they go out of scope.
    base::core::SmartPtr<base::core::LambdaThread> javaThread(new base::core::LambdaThread(
        String("Java Main"), base::core::Thread::ThreadPriority::Normal,
        [&] { exitCode = runJava(start, argc, argv, instance); }));
    javaThread->start();
    javaThread->join();
    // Has no effect after a restart, where the instance was already released. Released before
    // endJob, the name is free for a new start while children are still being killed.
    instance.release();
    endJob();
    return exitCode;
}

} // namespace launcher
