#pragma once
// The "Not implemented" assertion of the buffer operations, reported through the base library's assertion
// service. A site names its function and module path itself: the function texts of the template instances
// are fixed report texts, not what the compiler would print.

#include "base/core/Assertions.h"
#include "base/core/String.h"

#include <atomic>

namespace engine::detail {

// Failure path of a site, kept out of line so the operations stay lean: prints the report, hands it to the
// active handler and, once the handler has set the site's flag, reports "Assertion ignored: ". Allocates;
// runs only when a site fails. A handler that throws ends the process (the operations are noexcept).
[[gnu::cold, gnu::noinline]] inline void reportNotImplemented(const char* function, const char* sourcePath, int line,
                                                              bool& ignored) {
    const ::base::core::String condition("false");
    const ::base::core::String message("Not implemented");
    ::base::core::assertionFailed(condition, message, function, sourcePath, line, &ignored);
    if (ignored)
        ::base::core::reportIgnoredAssertion(condition, message, function, sourcePath, line);
}

} // namespace engine::detail

// One ignore flag per expansion (and so per template instance); nothing is built unless assertions are
// enabled and the flag is clear.
#define QUONTA_ENGINE_NOT_IMPLEMENTED(functionText, sourcePath)                                                  \
    do {                                                                                                         \
        static bool quontaNotImplementedIgnored_ = false;                                                        \
        if (::base::core::assertionsEnabled.load(std::memory_order_relaxed) && !quontaNotImplementedIgnored_)    \
            ::engine::detail::reportNotImplemented((functionText), (sourcePath), __LINE__,                       \
                                                   quontaNotImplementedIgnored_);                                \
    } while (false)
