#pragma once

// Facts about the processor and this process, and the two calls into the
// desktop the user interface makes: opening a document with the desktop's
// handler and closing the launcher's splash. Stand-ins for what the Windows
// build asks of Windows; each keeps the Java side's contract.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace host::platform {

// The processor reports AVX2 (CPUID leaf 7, sub-leaf 0, EBX bit 5); whether
// the system saves the wide registers is not asked.
bool processorHasAvx2() noexcept;

// Bytes of private memory of this process: anonymous resident memory plus
// what was swapped out (RssAnon + VmSwap of /proc/self/status); 0 when the
// status cannot be read.
int64_t processMemoryUsage() noexcept;
// The same from the text of a status file (lines "Name:\t<number> kB").
int64_t processMemoryUsageFromStatus(std::string_view status) noexcept;

// Puts the calling thread's I/O in the idle class, so that it waits for
// everyone else's disk requests. False when the system refuses.
bool setCurrentThreadBackgroundIo() noexcept;

// Asks the window to close as a window manager would: a WM_PROTOCOLS /
// WM_DELETE_WINDOW client message sent over a connection of its own to the
// display named by DISPLAY (or `display`). Errors (no display, no such
// window) are absorbed: the caller learns nothing either way.
void requestWindowClose(uint64_t window, const char* display = nullptr) noexcept;

// Opens `file` with the desktop's handler (xdg-open, found on PATH, given the
// file as its one argument, no shell) in `directory` when one is given. The
// operation must be absent, "open" or "explore"; the parameters are not
// passed on (the desktop handler takes a document, not a command line).
// Answers true when it failed: another operation, no file, or the handler
// could not be started. Does not wait for the handler; its exit is reaped.
bool openWithDesktopFailed(const std::optional<std::string>& operation, const std::optional<std::string>& file,
                           const std::optional<std::string>& directory) noexcept;

// Milliseconds for a wait of `seconds`: seconds × 1000 cut toward zero and
// kept within int32 (not a number gives 0, negative waits wait 0).
int32_t waitMillisecondsFor(double seconds) noexcept;

} // namespace host::platform
