#pragma once
// Stand-in for the base library's assertion service, kept to the one call the
// buffer operations make. When the base library lands, assertNotImplemented()
// forwards to base::core::assertionFailed / reportIgnoredAssertion and the
// enable flag and handler below go away.

namespace engine::detail {

// What a failed assertion reports; the texts are static strings.
struct AssertionReport {
    const char* condition;
    const char* message;
    const char* function;
    const char* file;
    int line;
};

// Called with the report; may set `ignore` to silence this call site for the rest of the run.
using AssertionHandler = void (*)(const AssertionReport& report, bool& ignore);

// Engine assertions are reported only while enabled (off until the engine configuration turns them on).
// Any thread; not synchronised beyond a relaxed atomic.
void setAssertionsEnabled(bool enabled) noexcept;
bool assertionsEnabled() noexcept;

// Installs the handler (null restores the default, which prints the report to standard error).
// Returns the previous handler. Not for the audio thread.
AssertionHandler setAssertionHandler(AssertionHandler handler) noexcept;

// The "Not implemented" assertion of a call site with its own ignore flag: does nothing while assertions
// are disabled or the flag is set; otherwise reports, and reports "Assertion ignored: " when the handler
// set the flag. Never throws.
void assertNotImplemented(const char* function, const char* file, int line, bool& ignore) noexcept;

} // namespace engine::detail

// Source path of the reports: the buffer operations report under their module's path.
#define QUONTA_ENGINE_NOT_IMPLEMENTED(functionText, file)                          \
    do {                                                                           \
        static bool quontaIgnore_ = false;                                         \
        ::engine::detail::assertNotImplemented((functionText), (file), __LINE__, quontaIgnore_); \
    } while (false)
