// The crash-dump filter on POSIX systems. Everything reachable from the
// signal handler is async-signal-safe: raw descriptors, fixed buffers, no
// allocation, no locks, no standard-library streams.

#include "base/core/CrashDump.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <exception>
#include <execinfo.h>
#include <fcntl.h>
#include <sys/types.h>
#include <ucontext.h>
#include <unistd.h>

namespace base::core {

namespace {

constexpr std::size_t kMaxLabel = 240;
constexpr int kMaxFrames = 64;

// ".mdmp" and ".info" appended to the label at set-up time.
char gDumpPath[kMaxLabel + 8] = ".mdmp";
char gInfoPath[kMaxLabel + 8] = ".info";
std::atomic<bool> gDumping{false};
std::terminate_handler gPreviousTerminate = nullptr;
alignas(16) char gSignalStack[64 * 1024];

// Buffered text output to a descriptor without allocation.
class FdWriter {
public:
    explicit FdWriter(int fd) : mFd(fd) {}
    ~FdWriter() { flush(); }

    bool failed() const { return mFailed; }

    FdWriter& text(const char* s)
    {
        while (*s != '\0') {
            put(*s++);
        }
        return *this;
    }

    FdWriter& hex(std::uint64_t value, int digits)
    {
        static const char kDigits[] = "0123456789abcdef";
        char out[16];
        for (int i = digits - 1; i >= 0; --i) {
            out[i] = kDigits[value & 0xF];
            value >>= 4;
        }
        text("0x");
        for (int i = 0; i < digits; ++i) {
            put(out[i]);
        }
        return *this;
    }

    FdWriter& dec(long long value)
    {
        char out[24];
        int n = 0;
        unsigned long long magnitude = value < 0 ? 0ull - static_cast<unsigned long long>(value)
                                                 : static_cast<unsigned long long>(value);
        do {
            out[n++] = static_cast<char>('0' + magnitude % 10);
            magnitude /= 10;
        } while (magnitude != 0);
        if (value < 0) {
            put('-');
        }
        while (n > 0) {
            put(out[--n]);
        }
        return *this;
    }

    FdWriter& raw(const char* bytes, std::size_t count)
    {
        for (std::size_t i = 0; i < count; ++i) {
            put(bytes[i]);
        }
        return *this;
    }

    void flush()
    {
        const char* p = mBuffer;
        std::size_t left = mFill;
        while (left > 0) {
            const ssize_t written = ::write(mFd, p, left);
            if (written < 0 && errno == EINTR) {
                continue;
            }
            if (written <= 0) {
                mFailed = true;
                break;
            }
            p += written;
            left -= static_cast<std::size_t>(written);
        }
        mFill = 0;
    }

private:
    void put(char c)
    {
        if (mFill == sizeof(mBuffer)) {
            flush();
        }
        mBuffer[mFill++] = c;
    }

    int mFd;
    char mBuffer[1024];
    std::size_t mFill = 0;
    bool mFailed = false;
};

const char* signalName(int signal)
{
    switch (signal) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGILL: return "SIGILL";
    case SIGFPE: return "SIGFPE";
    case SIGABRT: return "SIGABRT";
    default: return "none";
    }
}

void writeRegisters(FdWriter& out, const ucontext_t& context)
{
#if defined(__x86_64__)
    static const struct {
        const char* name;
        int index;
    } kRegisters[] = {
        {"rax", REG_RAX}, {"rbx", REG_RBX}, {"rcx", REG_RCX}, {"rdx", REG_RDX}, {"rsi", REG_RSI},
        {"rdi", REG_RDI}, {"rbp", REG_RBP}, {"rsp", REG_RSP}, {"r8", REG_R8},   {"r9", REG_R9},
        {"r10", REG_R10}, {"r11", REG_R11}, {"r12", REG_R12}, {"r13", REG_R13}, {"r14", REG_R14},
        {"r15", REG_R15}, {"rip", REG_RIP}, {"eflags", REG_EFL},
    };
    for (const auto& reg : kRegisters) {
        out.text("  ").text(reg.name).text(" ").hex(static_cast<std::uint64_t>(context.uc_mcontext.gregs[reg.index]), 16).text("\n");
    }
#else
    (void)context;
    out.text("  (registers not available on this architecture)\n");
#endif
}

void copyFile(FdWriter& out, const char* path)
{
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        out.text("  (not readable)\n");
        return;
    }
    out.flush();
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof(buffer));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            break;
        }
        out.raw(buffer, static_cast<std::size_t>(got));
    }
    ::close(fd);
}

bool writeDump(int fd, const CrashExceptionInfo* info)
{
    FdWriter out(fd);
    out.text("Crash dump\nProcess id: ").dec(::getpid()).text("\nThread id: ").dec(::gettid()).text("\n");
    if (info != nullptr) {
        out.text("Signal: ").dec(info->signal).text(" (").text(signalName(info->signal)).text(")\n");
        out.text("Signal code: ").dec(info->signalCode).text("\n");
        out.text("Fault address: ").hex(reinterpret_cast<std::uintptr_t>(info->faultAddress), 16).text("\n");
        out.text("Exception code: ").hex(info->exceptionCode, 8).text("\n");
        out.text("Exception address: ").hex(info->exceptionAddress, 16).text("\n");
    }
    out.text("\nRegisters:\n");
    if (info != nullptr && info->context != nullptr) {
        writeRegisters(out, *static_cast<const ucontext_t*>(info->context));
    } else {
        ucontext_t own;
        if (getcontext(&own) == 0) {
            writeRegisters(out, own);
        }
    }
    out.text("\nBacktrace:\n");
    out.flush();
    void* frames[kMaxFrames];
    const int count = backtrace(frames, kMaxFrames);
    backtrace_symbols_fd(frames, count, fd);
    out.text("\nMemory map:\n");
    copyFile(out, "/proc/self/maps");
    out.flush();
    return !out.failed();
}

void writeInfoText(FdWriter& out, const CrashExceptionInfo* info)
{
    if (info == nullptr) {
        return;
    }
    out.text("Unhandled Exception\nExceptionCode:").hex(info->exceptionCode, 8);
    out.text("\nExceptionAddress:").hex(info->exceptionAddress, 16);
}

std::uint64_t instructionPointer(const void* context)
{
#if defined(__x86_64__)
    if (context != nullptr) {
        return static_cast<std::uint64_t>(static_cast<const ucontext_t*>(context)->uc_mcontext.gregs[REG_RIP]);
    }
#endif
    return 0;
}

void onFatalSignal(int signal, siginfo_t* signalInfo, void* context)
{
    if (gDumping.exchange(true)) {
        // Another thread is writing the dump and will end the process.
        for (;;) {
            ::pause();
        }
    }
    CrashExceptionInfo info;
    info.signal = signal;
    info.signalCode = signalInfo != nullptr ? signalInfo->si_code : 0;
    info.exceptionCode = exceptionCodeForSignal(signal, info.signalCode);
    info.exceptionAddress = instructionPointer(context);
    info.faultAddress = signalInfo != nullptr ? signalInfo->si_addr : nullptr;
    info.context = context;
    crashDumpFilter(&info);

    // The handler was reset on entry; raising again (delivered when this
    // handler returns) ends the process with the original signal.
    struct sigaction defaults {};
    defaults.sa_handler = SIG_DFL;
    sigemptyset(&defaults.sa_mask);
    sigaction(signal, &defaults, nullptr);
    ::raise(signal);
}

void onTerminate()
{
    if (!gDumping.exchange(true)) {
        CrashExceptionInfo info;
        info.exceptionCode = EXCEPTION_CODE_CPP_EXCEPTION;
        info.exceptionAddress = reinterpret_cast<std::uintptr_t>(__builtin_return_address(0));
        crashDumpFilter(&info);
    }
    if (gPreviousTerminate != nullptr) {
        gPreviousTerminate();
    }
    std::abort();
}

} // namespace

std::uint32_t exceptionCodeForSignal(int signal, int signalCode)
{
    switch (signal) {
    case SIGSEGV: return EXCEPTION_CODE_ACCESS_VIOLATION;
    case SIGBUS: return EXCEPTION_CODE_IN_PAGE_ERROR;
    case SIGILL: return EXCEPTION_CODE_ILLEGAL_INSTRUCTION;
    case SIGFPE:
        switch (signalCode) {
        case FPE_INTDIV: return EXCEPTION_CODE_INT_DIVIDE_BY_ZERO;
        case FPE_INTOVF: return EXCEPTION_CODE_INT_OVERFLOW;
        case FPE_FLTDIV: return EXCEPTION_CODE_FLT_DIVIDE_BY_ZERO;
        case FPE_FLTOVF: return EXCEPTION_CODE_FLT_OVERFLOW;
        case FPE_FLTUND: return EXCEPTION_CODE_FLT_UNDERFLOW;
        case FPE_FLTRES: return EXCEPTION_CODE_FLT_INEXACT_RESULT;
        default: return EXCEPTION_CODE_FLT_INVALID_OPERATION;
        }
    default: return EXCEPTION_CODE_ACCESS_VIOLATION;
    }
}

int crashDumpFilter(const CrashExceptionInfo* info)
{
    const int dumpFd = ::open(gDumpPath, O_CREAT | O_TRUNC | O_RDWR | O_CLOEXEC, 0644);
    if (dumpFd < 0) {
        return 1;
    }
    const bool dumped = writeDump(dumpFd, info);
    {
        FdWriter console(STDOUT_FILENO);
        console.text(dumped ? "Crash dump created.\n" : "Failed to create crash dump.\n");
    }
    ::close(dumpFd);

    const int infoFd = ::open(gInfoPath, O_CREAT | O_TRUNC | O_WRONLY | O_CLOEXEC, 0644);
    if (infoFd >= 0) {
        FdWriter file(infoFd);
        writeInfoText(file, info);
        file.flush();
        ::close(infoFd);
    }
    FdWriter console(STDOUT_FILENO);
    writeInfoText(console, info);
    console.text("\n");
    return 1;
}

void installCrashDumpFilter()
{
    // The first backtrace loads the unwinder; do it now, not inside a handler.
    void* warmUp[1];
    backtrace(warmUp, 1);

    stack_t stack{};
    stack.ss_sp = gSignalStack;
    stack.ss_size = sizeof(gSignalStack);
    sigaltstack(&stack, nullptr);

    struct sigaction action {};
    action.sa_sigaction = onFatalSignal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGSEGV, SIGBUS, SIGILL, SIGFPE}) {
        sigaction(signal, &action, nullptr);
    }
    const std::terminate_handler previous = std::set_terminate(onTerminate);
    if (previous != onTerminate) {
        gPreviousTerminate = previous;
    }
}

namespace detail {

void setCrashDumpLabel(const char* utf8Label)
{
    std::size_t length = utf8Label != nullptr ? std::strlen(utf8Label) : 0;
    if (length > kMaxLabel) {
        length = kMaxLabel;
    }
    if (length > 0) {
        std::memcpy(gDumpPath, utf8Label, length);
        std::memcpy(gInfoPath, utf8Label, length);
    }
    std::memcpy(gDumpPath + length, ".mdmp", 6);
    std::memcpy(gInfoPath + length, ".info", 6);
}

} // namespace detail

} // namespace base::core
