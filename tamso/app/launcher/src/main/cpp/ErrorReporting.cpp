/*
 * Reports a start-up failure twice, on the console and in a message box. showErrorMessage adds the
 * system's reason if asked and passes on to showErrorMessageWithReason, which builds the text for
 * both.
 */
#include "launcher/ErrorReporting.h"

#include <cerrno>

#include "base/core/OutputStream.h"
#include "base/core/StringBuilder.h"
#include "base/core/System.h"

namespace launcher {

using base::core::StringBuilder;
using base::core::System;

void printConsoleError(const String& text) {
    System::err()->println(text);
    System::err()->flush();
}

void showErrorMessageWithReason(const String& text, const String& reason) {
    StringBuilder message;
    message << text;
    if (!reason.isEmpty()) {
        message << "\nERROR: " << reason;
    }
    const String shown = message.toString();
    // Console first: the box waits for the user, and without a display it does not appear at all.
    printConsoleError(shown);
    showErrorBox(String("Quonta Studio"), shown);
}

void showErrorMessage(const String& text, bool withSystemError) {
    // Read errno before anything else can change it.
    const int error = errno;
    showErrorMessageWithReason(text, withSystemError ? System::getErrorMessage(error) : String());
}

} // namespace launcher
