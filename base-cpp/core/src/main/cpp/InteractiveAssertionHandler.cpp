#include "base/core/InteractiveAssertionHandler.h"

#include "base/core/Assertions.h"
#include "base/core/Exception.h"
#include "base/core/OutputStream.h"
#include "base/core/StringBuilder.h"
#include "base/core/System.h"

namespace base::core {

int interactiveAssertionHandler(const String& condition, const String& message, const char* function,
                                const char* file, int line, bool*)
{
    const String report = formatAssertionMessage(condition, message, function, file, line);
    OutputStream* err = System::err();
    err->println("Assertion Failed");
    err->println(report);

    bool found = false;
    const String action = System::getEnvironmentVariable(String(ASSERT_ACTION_VARIABLE), &found);
    if (action.compareTo("skip") == 0) {
        return 0;
    }
    if (action.compareTo("throw") == 0) {
        throw AssertionFailedException(report);
    }
    if (found && action.compareTo("abort") != 0) {
        // An unknown answer must not let the process run on unnoticed.
        err->println("Unknown option chosen");
    }
    abortWithMessage(message, file, line);
}

} // namespace base::core
