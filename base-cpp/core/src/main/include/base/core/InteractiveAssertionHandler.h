#pragma once

#include "base/core/String.h"

namespace base::core {

// Name of the environment variable that answers a failed assertion for an
// interactive program without a window system: "skip", "throw" or "abort".
inline constexpr const char* ASSERT_ACTION_VARIABLE = "QUONTA_ASSERT_ACTION";

// An AssertionHandler for interactive programs (the plug-in host pushes it at
// start-up). Prints "Assertion Failed" and the report on System::err, then
// acts on QUONTA_ASSERT_ACTION: skip answers 0; throw throws
// AssertionFailedException holding the report; abort (also when the variable
// is unset) stops through abortWithMessage. Any other value prints
// "Unknown option chosen" and stops the same way.
int interactiveAssertionHandler(const String& condition, const String& message, const char* function,
                                const char* file, int line, bool* ignoreFlag);

} // namespace base::core
