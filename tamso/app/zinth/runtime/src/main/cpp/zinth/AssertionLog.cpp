/*
 * Takes the callbacks that compiled components make for failed assertions, bounds errors and debug
 * printing. initializeAssertionLogging may open a log file named by the environment; from then on
 * zinth_assertion_failed writes there, and without a log it calls the base library's assertion
 * handler. The bounds check reports through the same function, so it follows the same choice. The
 * print functions go to standard output and do not use the log.
 */
#include <cstdio>
#include <mutex>

#include "base/core/Assertions.h"
#include "base/core/Exception.h"
#include "base/core/LocalFileSystem.h"
#include "base/core/OutputStream.h"
#include "base/core/SmartPtr.h"
#include "base/core/StringBuilder.h"
#include "base/core/System.h"
#include "base/core/ThreadSafeOutputStream.h"
#include "zinth/RuntimeSymbols.h"

using base::core::LocalFileSystem;
using base::core::OutputStream;
using base::core::SmartPtr;
using base::core::String;
using base::core::StringBuilder;
using base::core::System;

namespace {

// Set once at start-up, before compiled code can run, and kept to process
// exit; readers then only read the pointer.
SmartPtr<base::core::ThreadSafeOutputStream>& assertionLog()
{
    // An empty pointer is a valid state and means that no log is in use.
    static SmartPtr<base::core::ThreadSafeOutputStream> log;
    return log;
}

const char* orEmpty(const char* text)
{
    return text != nullptr ? text : "";
}

} // namespace

namespace zinth {

void initializeAssertionLogging()
{
    bool found = false;
    String path = System::getEnvironmentVariable(String("ZINTH_ASSERTS_FILE"), &found);
    // An unset variable and an empty one both leave logging off, so the found flag is not
    // consulted.
    if (path.isEmpty()) {
        return;
    }
    System::out()->println(StringBuilder("Initilializing Zinth assertion logging to file: ").append(path));
    try {
        String fsPath = LocalFileSystem::fromNativePath(path);
        if (fsPath.isEmpty()) {
            return;
        }
        LocalFileSystem* fs = LocalFileSystem::getInstance();
        fs->createDirectories(LocalFileSystem::removeLastPathComponent(fsPath));
        SmartPtr<OutputStream> stream = fs->createOutputStream(fsPath, nullptr);
        // Each line is flushed whole: a failed assertion is often followed by a crash.
        assertionLog() = SmartPtr<base::core::ThreadSafeOutputStream>(
            new base::core::ThreadSafeOutputStream(stream.get(), true));
        System::out()->println("Zinth assertion logging successfully initialized");
    } catch (const base::core::IOException& e) {
        // The log is assigned only after the stream has been created, so an I/O error leaves it
        // empty and assertions still reach the handler.
        System::err()->println(StringBuilder("Error initializing Zinth assertion logging: ").append(e.getMessage()));
    }
}

} // namespace zinth

extern "C" {

void zinth_assertion_failed(const char* device, const char* file, const char* function, const char* condition,
                            const char* message, int32_t line, int32_t /*unused*/, uint8_t* ignoreFlag)
{
    // With a log, the handler does not run and the ignore flag is neither read nor changed.
    if (base::core::ThreadSafeOutputStream* log = assertionLog().get()) {
        StringBuilder text;
        // Six tab-separated columns; a null device becomes an empty first column, so the others
        // keep their places.
        text << orEmpty(device) << "\t" << file << "\t" << function << "\t" << static_cast<int>(line) << "\t"
             << condition << "\t" << message;
        log->println(text);
        return;
    }
    StringBuilder text;
    if (device != nullptr && *device != '\0') {
        text << "[Device: " << device << "] ";
    }
    text << message;
    // The report's ignore flag is the caller's byte: non-zero keeps the handler from running.
    bool ignored = ignoreFlag != nullptr && *ignoreFlag != 0;
    base::core::assertionFailed(String(condition), text.toString(), function, file, line, &ignored);
    // The caller's byte is only ever raised to 1, never cleared, so a choice to ignore lasts for
    // later calls that pass the same byte.
    if (ignoreFlag != nullptr && ignored) {
        *ignoreFlag = 1;
    }
}

void zinth_dbg_check_bounds_i64(int32_t size, int32_t index, int32_t line, int32_t extra, const char* device,
                                const char* file, const char* function)
{
    // Size 4 accepts indexes 0 to 3; size 0 accepts none. After a report the function may return,
    // so the check itself does not prevent the access.
    if (index >= 0 && index < size) {
        return;
    }
    StringBuilder condition;
    condition << "Access with index " << static_cast<int>(index) << " while array size == " << static_cast<int>(size);
    std::string conditionText = condition.toString().toStdString();
    // A fresh zero on every call: ignoring one bounds error does not silence the next.
    uint8_t neverIgnored = 0;
    zinth_assertion_failed(device, file, function, conditionText.c_str(), "Array access out of bounds", line, extra,
                           &neverIgnored);
}

void zinth_dbg_print_string(const char* text)
{
    System::out()->print(String(text));
}

void zinth_dbg_print_int(int32_t value)
{
    System::out()->print(StringBuilder() << static_cast<int>(value));
}

void zinth_dbg_print_float(float value)
{
    char text[32];
    // %g keeps six significant digits, so 1234567 prints as 1.23457e+06.
    std::snprintf(text, sizeof text, "%g", static_cast<double>(value));
    System::out()->print(String(text));
}

void zinth_dbg_print_endl()
{
    System::out()->println();
}
}
