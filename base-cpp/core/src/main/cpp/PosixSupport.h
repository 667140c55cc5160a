#pragma once

// Small helpers shared by the POSIX layers of files, sockets, pipes, shared
// memory and child processes. Private to the library.

#include <string>

#include "base/core/String.h"

namespace base::core::posix {

// The UTF-8 bytes of a String, as the system calls take names.
std::string toUtf8(const String& text);

// A String from UTF-8 bytes the system handed back (file names, error texts).
String fromUtf8(const std::string& bytes);

// The C library's text for an errno value, as the messages of IOExceptions end.
String errorText(int error);

} // namespace base::core::posix
