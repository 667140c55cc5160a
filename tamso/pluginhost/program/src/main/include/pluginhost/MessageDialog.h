#pragma once

// Questions a plug-in host started with the debug option asks a developer:
// attach a debugger before any plug-in loads, and what to do with a failed
// assertion. The program has no windows of its own, so it starts an external
// message-dialog program ("qmessage" unless MESSAGE_DIALOG_COMMAND names
// another) and falls back to the console when that cannot answer.
// The calling thread blocks until the question is answered; nothing
// serialises two questions asked at once.

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "base/core/String.h"

namespace pluginhost {

struct MessageDialogDescription {
    // None: no title argument; set but empty: "Debug Message Dialog".
    std::optional<base::core::String> title;
    base::core::String message;
    std::vector<base::core::String> buttonLabels;
    // The value answered for the button at the same position.
    std::vector<std::int32_t> buttonValues;
    std::int32_t width = 400;
    std::int32_t height = 300;
    bool hasDefault = false;
    std::int32_t defaultValue = 0;
};

// The chosen button's value. The dialog program's exit code 101 + i answers
// button i; any other code, or a program that cannot run, hands the question
// to the console (standard output and input).
std::int32_t showMessageDialog(const MessageDialogDescription& description);

// Runs arguments[0], found on the search path, with the arguments exactly as
// given (one argument each, blanks included), waits for it and returns its
// exit code (128 + the signal's number when a signal ended it). started, when
// given, is called with the child's id before the wait. Throws
// ProcessException "Could not spawn process: " + program + " Reason: " + the
// system's text when it cannot be started.
int spawnProcess(const std::vector<base::core::String>& arguments,
                 const std::function<void(pid_t)>& started = std::function<void(pid_t)>());

// Asks until the developer has attached a debugger (Break), launched one
// ("gdb -p" this process, allowed to trace it) or chose Continue; Abort ends
// the process. Returns at once once a debugger is attached.
void showAttachDebuggerDialog();

// True once a debugger was attached or launched.
bool isDebuggerAttached();

// A base::core::AssertionHandler: asks Skip, Skip Always (when the site has an
// ignore flag), Throw (AssertionFailedException with the report), Abort or
// Break (the attach question). Returns 1 after Break, else 0.
int interactiveAssertionHandler(const base::core::String& condition, const base::core::String& message,
                                const char* function, const char* file, int line, bool* ignoreFlag);

} // namespace pluginhost
