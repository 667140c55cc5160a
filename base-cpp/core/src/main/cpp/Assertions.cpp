#include "base/core/Assertions.h"

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <string>
#include <time.h>
#include <unistd.h>
#include <vector>

#include "base/core/CrashDump.h"
#include "base/core/OutputStream.h"
#include "base/core/StringBuilder.h"
#include "base/core/System.h"

namespace base::core {

std::atomic<bool> assertionsEnabled{true};

namespace {

// Set once at start-up; kept to exit (never destroyed, so late reports still have it).
String& processLabelSlot()
{
    static String* label = new String();
    return *label;
}

std::mutex& handlerMutex()
{
    static auto* mutex = new std::mutex();
    return *mutex;
}

std::vector<AssertionHandler>& handlerStack()
{
    static auto* stack = new std::vector<AssertionHandler>();
    return *stack;
}

void appendProcessHeader(StringBuilder& text)
{
    const String& label = processLabelSlot();
    if (!label.isEmpty()) {
        text << "[" << label << "] ";
    }
    text << static_cast<int>(::getpid());
}

void printOnErr(const String& text, bool line)
{
    OutputStream* err = System::err();
    try {
        if (line) {
            err->println(text);
        } else {
            err->print(text);
        }
        err->flush();
    } catch (...) {
        // A report must never throw out of the failure path.
    }
}

} // namespace

void setProcessLabel(const String& label)
{
    processLabelSlot() = label;
    detail::setCrashDumpLabel(label.toStdString().c_str());
}

String getProcessLabel()
{
    return processLabelSlot();
}

void pushAssertionHandler(AssertionHandler handler)
{
    std::lock_guard<std::mutex> lock(handlerMutex());
    handlerStack().push_back(handler);
}

void popAssertionHandler()
{
    std::lock_guard<std::mutex> lock(handlerMutex());
    if (!handlerStack().empty()) {
        handlerStack().pop_back();
    }
}

String formatAssertionMessage(const String& condition, const String& message, const char* function,
                              const char* file, int line)
{
    StringBuilder text("Assertion failed in process ");
    appendProcessHeader(text);
    text << "\n\nCondition: " << condition;
    if (!message.isEmpty()) {
        text << "\n" << message;
    }
    text << "\n\nLocation: " << file << ":" << line;
    text << "\nFunction: " << function;
    text << "\n\n(stack trace not available on this platform)";
    return text.toString();
}

int assertionFailed(const String& condition, const String& message, const char* function, const char* file,
                    int line, bool* ignoreFlag)
{
    printOnErr(formatAssertionMessage(condition, message, function, file, line), true);
    if (ignoreFlag != nullptr && *ignoreFlag) {
        return 0;
    }
    AssertionHandler handler = nullptr;
    {
        std::lock_guard<std::mutex> lock(handlerMutex());
        if (!handlerStack().empty()) {
            handler = handlerStack().back();
        }
    }
    if (handler == nullptr) {
        return defaultAssertionHandler(condition, message, function, file, line, ignoreFlag);
    }
    return handler(condition, message, function, file, line, ignoreFlag);
}

void assertionFailedFatal(const String& condition, const String& message, const char* function, const char* file,
                          int line)
{
    printOnErr(formatAssertionMessage(condition, message, function, file, line), true);
    abortWithMessage(message, file, line);
}

void reportIgnoredAssertion(const String& condition, const String& message, const char* function,
                            const char* file, int line)
{
    StringBuilder text("Assertion ignored: ");
    text << formatAssertionMessage(condition, message, function, file, line);
    printOnErr(text.toString(), true);
}

int defaultAssertionHandler(const String&, const String& message, const char*, const char* file, int line, bool*)
{
    abortWithMessage(message, file, line);
}

#ifdef QUONTA_FUZZING
namespace {
std::atomic<FatalStopHook> fatalStopHook{nullptr};
}

void setFatalStopHookForFuzzing(FatalStopHook hook)
{
    fatalStopHook.store(hook);
}
#endif

void abortWithMessage(const String& message, const char* file, int line)
{
#ifdef QUONTA_FUZZING
    if (FatalStopHook hook = fatalStopHook.load()) {
        hook(message);
    }
#endif
    const auto caller = reinterpret_cast<std::uintptr_t>(__builtin_return_address(0));
    {
        StringBuilder report("Abort in process ");
        appendProcessHeader(report);
        if (!message.isEmpty()) {
            report << "\n" << message;
        }
        report << "\n\nLocation: " << file << ":" << line;
        report << "\n\n(stack trace not available on this platform)\n";
        printOnErr(report.toString(), false);
    }
#ifdef QUONTA_FUZZING
    std::abort();
#endif
    // Give other threads' last output a moment before the dump records them.
    timespec pause{1, 0};
    while (nanosleep(&pause, &pause) != 0 && errno == EINTR) {
    }
    try {
        System::out()->flush();
    } catch (...) {
    }
    CrashExceptionInfo info;
    info.exceptionCode = EXCEPTION_CODE_ASSERTION_FAILURE;
    info.exceptionAddress = caller;
    crashDumpFilter(&info);
    ::_exit(FATAL_STOP_EXIT_STATUS);
}

void abortWithPrefixedMessage(const char* prefix, const String& text, const char* file, int line)
{
    StringBuilder message(prefix);
    message << text;
    abortWithMessage(message.toString(), file, line);
}

} // namespace base::core
