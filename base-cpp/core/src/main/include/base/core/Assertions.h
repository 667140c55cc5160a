#pragma once

#include <atomic>

#include "base/core/String.h"

// How a process of the system reports what must not happen.
//
// An assertion site owns a static ignore flag. With assertions enabled, a
// clear flag and a false condition it calls assertionFailed, which prints the
// report on System::err and hands it to the active handler (the last one
// pushed, else the default, which stops the process). A handler that returns
// may set the flag; the site then reports "Assertion ignored: " and goes on.
// Fatal sites and fatal states never return: they print their report, leave a
// crash dump named after the process label and end the process with
// FATAL_STOP_EXIT_STATUS.

namespace base::core {

// Exit status of every fatal stop (the assertion-failure status of the
// system, in the form an 8-bit exit status can carry).
inline constexpr int FATAL_STOP_EXIT_STATUS = 134;

// Arguments: condition, message, function, source file, line, the site's
// ignore flag (may be null). The result is ignored by the caller.
using AssertionHandler = int (*)(const String& condition, const String& message, const char* function,
                                 const char* file, int line, bool* ignoreFlag);

// On from the start; every assertion site tests it first.
extern std::atomic<bool> assertionsEnabled;

// Set once by a program's entry point before any thread starts
// ("QUONTA_ENGINE", "QUONTA_PLUGIN_HOST", "QUONTA_VAMP_HOST"); null until then.
void setProcessLabel(const String& label);
// Any thread. The label, or the null String.
String getProcessLabel();

// Start-up only (before threads run). Push or pop the active assertion handler; a null entry behaves as the default.
void pushAssertionHandler(AssertionHandler handler);
void popAssertionHandler();

// Any thread. The multi-line assertion report (no final line feed).
String formatAssertionMessage(const String& condition, const String& message, const char* function,
                              const char* file, int line);

// Any thread. Prints the report on System::err, then: returns 0 when the
// flag is already set; otherwise runs the active handler and returns its
// result. With no handler the process stops. May throw what a handler throws.
int assertionFailed(const String& condition, const String& message, const char* function, const char* file,
                    int line, bool* ignoreFlag);

// Any thread. Prints the report and stops the process; the handlers are not consulted.
[[noreturn]] void assertionFailedFatal(const String& condition, const String& message, const char* function,
                                       const char* file, int line);

// Any thread. Prints "Assertion ignored: " and the report on System::err.
void reportIgnoredAssertion(const String& condition, const String& message, const char* function,
                            const char* file, int line);

// The handler used when none is pushed: stops through abortWithMessage.
int defaultAssertionHandler(const String& condition, const String& message, const char* function,
                            const char* file, int line, bool* ignoreFlag);

// Any thread; never returns. Prints "Abort in process ..." on System::err,
// waits a second, writes the crash dump and ends the process at once with
// FATAL_STOP_EXIT_STATUS (no exit handlers, no static destructors).
// Callers begin the message with "Fatal state: " or "Illegal state: ".
[[noreturn]] void abortWithMessage(const String& message, const char* file, int line);
#ifdef QUONTA_FUZZING
// Fuzz build only. abortWithMessage first hands the message to this hook,
// which may throw to give a stop the fuzz target expects back to it; when the
// hook returns (or none is set) the report is printed and the process aborts
// at once, so that libFuzzer keeps the input.
using FatalStopHook = void (*)(const String& message);
void setFatalStopHookForFuzzing(FatalStopHook hook);
#endif

// abortWithMessage with prefix + text as the message.
[[noreturn]] void abortWithPrefixedMessage(const char* prefix, const String& text, const char* file, int line);

} // namespace base::core

// Unique static ignore flag per site, then the report when the check fails.
#define BASE_ASSERT_IMPL_(condition, conditionText, message)                                                     \
    do {                                                                                                           \
        static bool baseAssertIgnored_ = false;                                                                    \
        if (::base::core::assertionsEnabled.load(std::memory_order_relaxed) && !baseAssertIgnored_ &&              \
            !(condition)) {                                                                                        \
            ::base::core::assertionFailed(::base::core::String(conditionText), ::base::core::String(message),      \
                                          __PRETTY_FUNCTION__, __FILE__, __LINE__, &baseAssertIgnored_);           \
            if (baseAssertIgnored_) {                                                                              \
                ::base::core::reportIgnoredAssertion(::base::core::String(conditionText),                          \
                                                     ::base::core::String(message), __PRETTY_FUNCTION__,           \
                                                     __FILE__, __LINE__);                                          \
            }                                                                                                      \
        }                                                                                                          \
    } while (false)

// Reports a false condition through the active assertion handler.
#define BASE_ASSERT(condition) BASE_ASSERT_IMPL_(condition, #condition, ::base::core::String())
// The same with a message (a C string or a String).
#define BASE_ASSERT_MSG(condition, message) BASE_ASSERT_IMPL_(condition, #condition, message)

// A check whose failure always stops the process.
#define BASE_ASSERT_FATAL(condition, message)                                                                      \
    do {                                                                                                           \
        if (::base::core::assertionsEnabled.load(std::memory_order_relaxed) && !(condition)) {                     \
            ::base::core::assertionFailedFatal(::base::core::String(#condition), ::base::core::String(message),    \
                                               __PRETTY_FUNCTION__, __FILE__, __LINE__);                           \
        }                                                                                                          \
    } while (false)

// Fatal stops with the system's two message prefixes; never return.
#define BASE_FATAL_STATE(text) ::base::core::abortWithPrefixedMessage("Fatal state: ", text, __FILE__, __LINE__)
#define BASE_ILLEGAL_STATE(text) ::base::core::abortWithPrefixedMessage("Illegal state: ", text, __FILE__, __LINE__)
