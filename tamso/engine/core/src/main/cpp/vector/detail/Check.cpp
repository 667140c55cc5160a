/*
 * Reports a call to something not implemented: it prints to stderr, then hands the report to the
 * installed handler, which may set the caller's ignore flag and so silence later calls with that
 * flag. Nothing is printed until assertions are enabled. The switch and the handler are
 * process-wide atomics.
 */
#include "engine/vector/detail/Check.h"

#include <atomic>
#include <cstdio>
#include <unistd.h>

namespace engine::detail {
namespace {

std::atomic<bool> gEnabled{false};
std::atomic<AssertionHandler> gHandler{nullptr};

void printReport(const char* prefix, const AssertionReport& r) {
    std::fprintf(stderr, "%sAssertion failed in process %d: %s (%s) at %s:%d in %s\n", prefix, int(::getpid()),
                 r.condition, r.message, r.file, r.line, r.function);
    std::fflush(stderr);
}

void defaultHandler(const AssertionReport&, bool&) {}

} // namespace

void setAssertionsEnabled(bool enabled) noexcept { gEnabled.store(enabled, std::memory_order_relaxed); }

bool assertionsEnabled() noexcept { return gEnabled.load(std::memory_order_relaxed); }

// Returns the previous handler so that a caller can restore it; null selects defaultHandler, which
// leaves the flag clear.
AssertionHandler setAssertionHandler(AssertionHandler handler) noexcept {
    return gHandler.exchange(handler, std::memory_order_acq_rel);
}

void assertNotImplemented(const char* function, const char* file, int line, bool& ignore) noexcept {
    if (!assertionsEnabled() || ignore)
        return;
    const AssertionReport report{"false", "Not implemented", function, file, line};
    printReport("", report);
    AssertionHandler handler = gHandler.load(std::memory_order_acquire);
    (handler ? handler : defaultHandler)(report, ignore);
    if (ignore)
        printReport("Assertion ignored: ", report);
}

} // namespace engine::detail
