#include "pluginhost/MessageDialog.h"

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/core/Assertions.h"
#include "base/core/Exception.h"
#include "base/core/OutputStream.h"
#include "base/core/StringBuilder.h"
#include "base/core/System.h"
#include "plugin/PluginText.h"

using namespace base::core;
using plugin::joinText;

namespace pluginhost {

namespace {

std::atomic<bool> debuggerAttached{false};
// Standard input has ended: the console can answer no more questions.
std::atomic<bool> consoleEnded{false};

// One line of standard input without its line end; false at the end of input.
bool readConsoleLine(String& line)
{
    std::string bytes;
    char c = 0;
    for (;;) {
        const ssize_t n = ::read(STDIN_FILENO, &c, 1);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            if (bytes.empty()) {
                consoleEnded = true;
                return false;
            }
            break;
        }
        if (c == '\n') {
            break;
        }
        bytes.push_back(c);
    }
    if (!bytes.empty() && bytes.back() == '\r') {
        bytes.pop_back();
    }
    try {
        line = String(bytes);
    } catch (const TextDecodingException&) {
        line = String(bytes.c_str(), static_cast<int>(bytes.size()), TextEncoding::LATIN1);
    }
    return true;
}

std::int32_t fallbackValue(const MessageDialogDescription& d)
{
    if (d.hasDefault) {
        return d.defaultValue;
    }
    return d.buttonValues.empty() ? 0 : d.buttonValues.front();
}

std::int32_t askOnConsole(const MessageDialogDescription& d)
{
    OutputStream* out = System::out();
    out->print(d.title ? *d.title : String());
    out->println();
    out->println();
    out->println(d.message);
    String line;
    if (d.buttonLabels.size() < 2) {
        out->println("Press enter to continue");
        readConsoleLine(line);
        return d.buttonValues.empty() ? 0 : d.buttonValues.front();
    }
    for (;;) {
        for (std::size_t i = 0; i < d.buttonLabels.size(); ++i) {
            out->println(joinText("    ", static_cast<int>(i + 1), ": ", d.buttonLabels[i]));
        }
        if (!readConsoleLine(line)) {
            // Nobody can answer any more: the question takes its default
            // rather than being asked for ever.
            return fallbackValue(d);
        }
        if (line.isEmpty() && d.hasDefault) {
            return d.defaultValue;
        }
        try {
            const std::int32_t choice = line.parseInt();
            if (choice >= 1 && static_cast<std::size_t>(choice) <= d.buttonLabels.size()) {
                return d.buttonValues[static_cast<std::size_t>(choice - 1)];
            }
            out->println("Please enter a valid choice");
        } catch (const NumberFormatException&) {
            out->println(joinText("Invalid choice: ", line));
        }
    }
}

String dialogProgram()
{
    bool found = false;
    String program;
    try {
        program = System::getEnvironmentVariable(String("MESSAGE_DIALOG_COMMAND"), &found);
    } catch (const TextDecodingException&) {
        program = String();
    }
    return program.isEmpty() ? String("qmessage") : program;
}

} // namespace

int spawnProcess(const std::vector<String>& arguments, const std::function<void(pid_t)>& started)
{
    const String program = arguments.empty() ? String() : arguments.front();
    std::vector<std::string> texts;
    for (const String& argument : arguments) {
        texts.push_back(argument.toStdString());
    }
    std::vector<char*> argv;
    for (std::string& text : texts) {
        argv.push_back(text.data());
    }
    argv.push_back(nullptr);
    auto failure = [&](int error) {
        return ProcessException(
            joinText("Could not spawn process: ", program, " Reason: ", String(std::strerror(error))));
    };
    if (texts.empty()) {
        throw failure(ENOENT);
    }
    // The child reports a failed exec through this pipe; a successful exec
    // closes it unwritten.
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) {
        throw failure(errno);
    }
    const pid_t pid = ::fork();
    if (pid < 0) {
        const int error = errno;
        ::close(report[0]);
        ::close(report[1]);
        throw failure(error);
    }
    if (pid == 0) {
        ::close(report[0]);
        ::execvp(argv[0], argv.data());
        const int error = errno;
        (void)!::write(report[1], &error, sizeof error);
        ::_exit(127);
    }
    ::close(report[1]);
    int error = 0;
    ssize_t n = 0;
    do {
        n = ::read(report[0], &error, sizeof error);
    } while (n < 0 && errno == EINTR);
    ::close(report[0]);
    if (n == static_cast<ssize_t>(sizeof error)) {
        ::waitpid(pid, nullptr, 0);
        throw failure(error);
    }
    if (started) {
        started(pid);
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            throw failure(errno);
        }
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::int32_t showMessageDialog(const MessageDialogDescription& d)
{
    const String program = dialogProgram();
    std::vector<String> arguments = {program, String("-geometry"), joinText(d.width, "x", d.height)};
    if (d.title) {
        arguments.push_back(String("-title"));
        arguments.push_back(d.title->isEmpty() ? String("Debug Message Dialog") : *d.title);
    }
    StringBuilder labels;
    for (std::size_t i = 0; i < d.buttonLabels.size(); ++i) {
        labels << (i > 0 ? "," : "") << d.buttonLabels[i];
    }
    arguments.push_back(String("-buttons"));
    arguments.push_back(labels.toString());
    if (d.hasDefault) {
        String label = d.buttonLabels.empty() ? String() : d.buttonLabels.front();
        for (std::size_t i = 0; i < d.buttonValues.size() && i < d.buttonLabels.size(); ++i) {
            if (d.buttonValues[i] == d.defaultValue) {
                label = d.buttonLabels[i];
                break;
            }
        }
        arguments.push_back(String("-default"));
        arguments.push_back(label);
    }
    arguments.push_back(d.message);
    try {
        const int code = spawnProcess(arguments);
        const int index = code - 101;
        if (index >= 0 && static_cast<std::size_t>(index) < d.buttonValues.size()) {
            return d.buttonValues[static_cast<std::size_t>(index)];
        }
        System::err()->println(joinText(program, " returned a bad exit code"));
    } catch (const ProcessException& e) {
        System::err()->println(joinText("Error invoking ", program, ": ", e.getMessage()));
    } catch (const IOException& e) {
        System::err()->println(joinText("Error invoking ", program, ": ", e.getMessage()));
    }
    return askOnConsole(d);
}

bool isDebuggerAttached()
{
    return debuggerAttached.load();
}

void showAttachDebuggerDialog()
{
    enum Choice { ABORT = 0, BREAK = 1, LAUNCH_DEBUGGER = 2, CONTINUE = 3 };
    const int pid = static_cast<int>(::getpid());
    MessageDialogDescription d;
    d.title = String("Attach debugger");
    d.message = joinText("You can now attach a debugger to process ", pid,
                         ":\n\nClick Break if you have manually attached a debugger to this process\n\n"
                         "Click Launch Debugger to launch a debugger and connect to this process.\n\n");
    d.buttonLabels = {String("Abort"), String("Break"), String("Launch Debugger"), String("Continue")};
    d.buttonValues = {ABORT, BREAK, LAUNCH_DEBUGGER, CONTINUE};
    d.hasDefault = true;
    d.defaultValue = LAUNCH_DEBUGGER;
    while (!debuggerAttached) {
        const std::int32_t choice = showMessageDialog(d);
        switch (choice) {
        case ABORT:
            std::abort();
        case BREAK:
            debuggerAttached = true;
            break;
        case CONTINUE:
            return;
        case LAUNCH_DEBUGGER:
            try {
                // The debugger is our child but traces its parent: say it may.
                spawnProcess({String("gdb"), String("-p"), joinText(pid)},
                             [](pid_t debugger) { ::prctl(PR_SET_PTRACER, static_cast<unsigned long>(debugger)); });
                ::prctl(PR_SET_PTRACER, 0UL);
                debuggerAttached = true;
            } catch (const ProcessException& e) {
                System::err()->println(joinText("Error launching debugger", e.getMessage()));
            }
            break;
        default:
            System::err()->println(joinText("Invalid choice chosen: ", choice));
            break;
        }
        if (consoleEnded) {
            // Asking again could only repeat the same answer.
            return;
        }
    }
}

int interactiveAssertionHandler(const String& condition, const String& message, const char* function,
                                const char* file, int line, bool* ignoreFlag)
{
    enum Choice { SKIP = 0, SKIP_ALWAYS = 1, THROW = 2, ABORT = 3, BREAK = 4 };
    const String report = formatAssertionMessage(condition, message, function, file, line);
    MessageDialogDescription d;
    d.title = String("Assertion Failed");
    d.message = report;
    d.buttonLabels.push_back(String("Skip"));
    d.buttonValues.push_back(SKIP);
    if (ignoreFlag != nullptr) {
        d.buttonLabels.push_back(String("Skip Always"));
        d.buttonValues.push_back(SKIP_ALWAYS);
    }
    for (const auto& [label, value] : {std::pair<const char*, Choice>{"Throw", THROW}, {"Abort", ABORT}, {"Break", BREAK}}) {
        d.buttonLabels.push_back(String(label));
        d.buttonValues.push_back(value);
    }
    d.hasDefault = true;
    d.defaultValue = BREAK;
    switch (showMessageDialog(d)) {
    case SKIP:
        return 0;
    case SKIP_ALWAYS:
        if (ignoreFlag != nullptr) {
            *ignoreFlag = true;
        }
        return 0;
    case THROW:
        throw AssertionFailedException(report);
    case ABORT:
        abortWithMessage(report, file, line);
    case BREAK:
        showAttachDebuggerDialog();
        return 1;
    default:
        System::err()->println("Unknown option chosen");
        showAttachDebuggerDialog();
        return 1;
    }
}

} // namespace pluginhost
