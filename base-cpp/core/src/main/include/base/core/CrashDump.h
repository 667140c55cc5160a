#pragma once

#include <cstdint>

// The crash-dump filter: when a process crashes (a fatal signal, an unhandled
// C++ exception) or stops through abortWithMessage, it writes two files named
// after the process label into the current directory:
//   <label>.mdmp  a text dump (signal, fault address, registers, backtrace,
//                 memory map of the process), and
//   <label>.info  "Unhandled Exception\nExceptionCode:0x........\nExceptionAddress:0x................"
// and prints "Crash dump created." (or "Failed to create crash dump.") and the
// info text on the standard output. A crash then ends with its own signal, so
// the parent sees how the process died.

namespace base::core {

// Codes printed in the info file, in the system's established numbering.
inline constexpr std::uint32_t EXCEPTION_CODE_ACCESS_VIOLATION = 0xC0000005;
inline constexpr std::uint32_t EXCEPTION_CODE_IN_PAGE_ERROR = 0xC0000006;
inline constexpr std::uint32_t EXCEPTION_CODE_ILLEGAL_INSTRUCTION = 0xC000001D;
inline constexpr std::uint32_t EXCEPTION_CODE_FLT_DIVIDE_BY_ZERO = 0xC000008E;
inline constexpr std::uint32_t EXCEPTION_CODE_FLT_INEXACT_RESULT = 0xC000008F;
inline constexpr std::uint32_t EXCEPTION_CODE_FLT_INVALID_OPERATION = 0xC0000090;
inline constexpr std::uint32_t EXCEPTION_CODE_FLT_OVERFLOW = 0xC0000091;
inline constexpr std::uint32_t EXCEPTION_CODE_FLT_UNDERFLOW = 0xC0000093;
inline constexpr std::uint32_t EXCEPTION_CODE_INT_DIVIDE_BY_ZERO = 0xC0000094;
inline constexpr std::uint32_t EXCEPTION_CODE_INT_OVERFLOW = 0xC0000095;
inline constexpr std::uint32_t EXCEPTION_CODE_ASSERTION_FAILURE = 0xC0000420;
inline constexpr std::uint32_t EXCEPTION_CODE_CPP_EXCEPTION = 0xE06D7363;

// What the filter knows about a crash.
struct CrashExceptionInfo {
    std::uint32_t exceptionCode = 0;
    // The instruction that failed (or the caller of the fatal stop).
    std::uint64_t exceptionAddress = 0;
    // The signal, or 0 for a fatal stop or an unhandled exception.
    int signal = 0;
    int signalCode = 0;
    // The address the fault touched, when the signal has one.
    const void* faultAddress = nullptr;
    // The interrupted thread's ucontext_t, or null (the filter's own registers are dumped then).
    const void* context = nullptr;
};

// Any thread, async-signal-safe. Writes both files and prints the messages;
// with a null info the info text is empty. When the dump file cannot be
// created it writes and prints nothing. Returns 1.
int crashDumpFilter(const CrashExceptionInfo* info);

// Entry points only, once at start-up: routes SIGSEGV, SIGBUS, SIGILL and
// SIGFPE (on an alternate stack of the calling thread) and std::terminate
// through crashDumpFilter.
void installCrashDumpFilter();

// The Windows-style code the info file shows for a signal and its si_code.
std::uint32_t exceptionCodeForSignal(int signal, int signalCode);

namespace detail {
// Called by setProcessLabel: the dump names, kept where a signal handler can read them.
void setCrashDumpLabel(const char* utf8Label);
} // namespace detail

} // namespace base::core
