#pragma once

#include "base/core/String.h"

namespace launcher {

using base::core::String;

// Main thread. Prints the text as one line on standard error (with a line
// feed, "ERROR: " and the system's text for errno when withSystemError), and
// when a display can be reached also shows it in a modal box titled
// "Quonta Studio"; returns when the user has closed the box.
void showErrorMessage(const String& text, bool withSystemError);
// As showErrorMessage, with the given text in place of the system's.
void showErrorMessageWithReason(const String& text, const String& reason);

// Prints the text as one line on standard error.
void printConsoleError(const String& text);

// The modal box alone: a small window with the title, the text and an OK
// button; Return, Escape, the button or the window manager's close end it.
// Answers false when no display could be opened (nothing shown).
bool showErrorBox(const String& title, const String& text);

} // namespace launcher
