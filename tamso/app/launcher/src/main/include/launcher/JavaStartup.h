#pragma once

// What the launcher hands to the Java virtual machine: its own option list and
// the argument array of the user interface's main method. Both are built from
// plain inputs (the installation, the user's folders, the environment) so that
// they can be checked without starting anything.

#include <optional>
#include <string>
#include <vector>

#include "base/core/String.h"
#include "launcher/LauncherArguments.h"

namespace launcher {

// The folders and files of one start.
struct LauncherPaths {
    String installationDir; // where the launcher's executable lies
    String binDir;
    String userDataDir;     // data home + "/Quonta Studio" + test-bot name
    String crashLog;        // never carries the test-bot name
    String runtimeLibrary;  // the installation's own Java runtime
    String temporaryDir;    // temp base + "/quonta" or "/quonta-" + test-bot name
    String engineExecutable;
};

// installationDir: the executable's directory; dataHome: $XDG_DATA_HOME or
// ~/.local/share; tempBase: $TMPDIR or /tmp.
LauncherPaths makeLauncherPaths(const String& installationDir, const String& dataHome, const String& tempBase,
                                const String& testBotName);

// The variable's value (empty when unset); `found` (may be null) says whether it is set.
String environment(const char* name, bool* found = nullptr);

// The user's data folder ($XDG_DATA_HOME, else $HOME/.local/share); empty when
// neither is set.
String getDataHome();
// $TMPDIR when set and not empty, else "/tmp".
String getTemporaryBase();

enum class Collector { Z, G1, Parallel };

// Test-bot mode fixes the parallel collector; otherwise Z unless disabled.
Collector chooseCollector(bool testBot, bool zgcDisabled);
// "QUONTA_DEBUG_PORT", or "QUONTA_" + the name with A-Z folded to lower case
// + "_DEBUG_PORT" in test-bot mode.
String debugPortVariable(const String& testBotName);
// The debug agent for a port value; none for an empty value. A trailing 'w'
// asks the virtual machine to wait for the debugger.
std::optional<std::string> debugAgentOption(const String& portValue);

// The user interface's main class for these arguments.
const char* mainClassName(const LauncherArguments& arguments);

// The main method's arguments, without the splash handle entry.
std::vector<String> buildMainArguments(const LauncherPaths& paths, const LauncherArguments& arguments);

// "-DsplashHWND=0x" + 16 lower-case hexadecimal digits.
String splashHandleArgument(uint64_t handle);

// The virtual machine's options in order (without the output hook, which the
// runtime adds). temporaryDirOption and debugAgent are left out when empty.
std::vector<std::string> buildJavaOptions(const LauncherPaths& paths, const LauncherArguments& arguments,
                                          const std::optional<std::string>& temporaryDirOption,
                                          const std::optional<std::string>& debugAgent, Collector collector);

// Empties (or creates) the launcher's temporary directory and answers its
// option, reporting which folder Java will use. The directory is used only when it
// is a real directory of the current user: on a shared temp folder another
// user's directory or a link must never have its contents deleted.
std::optional<std::string> prepareTemporaryDirectory(const String& path);

} // namespace launcher
