/*
 * Answers questions about the processor and this process through CPUID, /proc and system calls,
 * and passes requests to the desktop over X and through a spawned program. The functions keep no
 * state between calls and report failure through their return value, or not at all for the window
 * request, since they are noexcept. Memory usage runs in two stages: one function reads the status
 * text and a second parses it, so the parsing also works on text from elsewhere.
 */
#include "host/platform/PlatformQueries.h"

#include <cpuid.h>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <limits>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <xcb/xcb.h>

extern char** environ;

namespace host::platform {
namespace {

// The number of kB after "<key>:" at the start of a line, or -1.
int64_t kilobytesOf(std::string_view status, std::string_view key) noexcept
{
    size_t at = 0;
    while (at < status.size()) {
        // The last line may lack a newline. find then gives npos, which min turns into the text's
        // end, and the step past lineEnd finishes the loop.
        const size_t lineEnd = std::min(status.find('\n', at), status.size());
        const std::string_view line = status.substr(at, lineEnd - at);
        // The size test comes first so that line[key.size()] exists. The colon makes the name
        // match whole: "RssAnonX:" is not taken for "RssAnon". The first line with the key decides
        // the answer.
        if (line.size() > key.size() && line.substr(0, key.size()) == key && line[key.size()] == ':') {
            int64_t value = 0;
            bool digits = false;
            for (size_t i = key.size() + 1; i < line.size(); ++i) {
                const char c = line[i];
                if (c >= '0' && c <= '9') {
                    // The bound leaves room for one more digit: after the step below, value is at
                    // most max / 1024, so a single value still fits when turned from kB into
                    // bytes. A longer number counts as unreadable.
                    if (value > (std::numeric_limits<int64_t>::max() / 1024 - 9) / 10) {
                        return -1;
                    }
                    value = value * 10 + (c - '0');
                    digits = true;
                } else if (digits) {
                    // The first character after the number ends it. In "\t  1200 kB" the blanks
                    // are skipped, 1200 is collected, and the space before "kB" stops the loop.
                    break;
                } else if (c != ' ' && c != '\t') {
                    return -1;
                }
            }
            return digits ? value : -1;
        }
        at = lineEnd + 1;
    }
    return -1;
}

// Asks the server for the atom of this name and waits for the answer. The 0 for only_if_exists
// makes the server create an atom it does not know yet. A failed request has no reply and gives
// XCB_ATOM_NONE. The length is passed separately and excludes the terminator, so it must fit the
// name: 12 for "WM_PROTOCOLS".
xcb_atom_t internAtom(xcb_connection_t* connection, const char* name, uint16_t length) noexcept
{
    xcb_intern_atom_reply_t* reply =
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, length, name), nullptr);
    const xcb_atom_t atom = reply != nullptr ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return atom;
}

} // namespace

bool processorHasAvx2() noexcept
{
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    // The call gives 0 when the processor does not offer leaf 7, in which case the registers hold
    // no answer to test.
    if (!__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx)) {
        return false;
    }
    return (ebx & (1u << 5)) != 0;
}

int64_t processMemoryUsageFromStatus(std::string_view status) noexcept
{
    // An entry that is absent or unreadable comes back as -1 and is counted as 0, so it does not
    // take anything away from the other one. With 1200 kB and no VmSwap line the result is 1200 ×
    // 1024 = 1228800.
    const int64_t anonymous = kilobytesOf(status, "RssAnon");
    const int64_t swapped = kilobytesOf(status, "VmSwap");
    return (std::max<int64_t>(anonymous, 0) + std::max<int64_t>(swapped, 0)) * 1024;
}

int64_t processMemoryUsage() noexcept
{
    const int fd = ::open("/proc/self/status", O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return 0;
    }
    char buffer[8192];
    size_t filled = 0;
    for (;;) {
        // A read may deliver only part of the text, so each one appends behind what is already
        // there until the end of the file, an error or a full buffer. Whatever was read by then is
        // still parsed.
        const ssize_t n = ::read(fd, buffer + filled, sizeof buffer - filled);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        filled += size_t(n);
        if (filled == sizeof buffer) {
            break;
        }
    }
    ::close(fd);
    return processMemoryUsageFromStatus(std::string_view(buffer, filled));
}

bool setCurrentThreadBackgroundIo() noexcept
{
    constexpr int whoProcess = 1; // IOPRIO_WHO_PROCESS: a thread id names that thread
    constexpr int idleClass = 3;  // IOPRIO_CLASS_IDLE
    constexpr int classShift = 13;
    // The class sits above the 13 bits of priority data, which stay 0 here: 3 << 13 is 24576.
    // Naming the thread by gettid() leaves the process's other threads as they were.
    return ::syscall(SYS_ioprio_set, whoProcess, ::gettid(), idleClass << classShift) == 0;
}

void requestWindowClose(uint64_t window, const char* display) noexcept
{
    // X window ids have 29 bits; anything larger names no window.
    if (window == 0 || window > 0xFFFFFFFFu) {
        return;
    }
    // xcb_connect returns a connection object even when it fails. The error has to be asked for
    // separately, and the object must be released by xcb_disconnect in both cases, which is why
    // that call stands outside the if.
    xcb_connection_t* connection = xcb_connect(display, nullptr);
    if (xcb_connection_has_error(connection) == 0) {
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = xcb_window_t(window);
        // Both atoms are fetched on this connection before the event is sent. The message type
        // says that this is a window manager protocol, and the first data word says which one.
        event.type = internAtom(connection, "WM_PROTOCOLS", 12);
        event.data.data32[0] = internAtom(connection, "WM_DELETE_WINDOW", 16);
        event.data.data32[1] = XCB_CURRENT_TIME;
        static_assert(sizeof event == 32, "an X event is 32 bytes");
        // A checked request: an error for a window that is gone comes back
        // here instead of reaching any process-wide error handler.
        const xcb_void_cookie_t cookie = xcb_send_event_checked(connection, 0, xcb_window_t(window),
                                                                XCB_EVENT_MASK_NO_EVENT,
                                                                reinterpret_cast<const char*>(&event));
        // Waits until the server has answered, so the event has been processed before the
        // connection closes. The result is null on success or an error that the caller must free;
        // free accepts both.
        std::free(xcb_request_check(connection, cookie));
    }
    xcb_disconnect(connection);
}

bool openWithDesktopFailed(const std::optional<std::string>& operation, const std::optional<std::string>& file,
                           const std::optional<std::string>& directory) noexcept
{
    // An absent operation passes this test and is treated like "open".
    if (operation && *operation != "open" && *operation != "explore") {
        return true;
    }
    if (!file || file->empty()) {
        return true;
    }
    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0) {
        return true;
    }
    // The directory change takes place in the child only, so this process keeps its own working
    // directory. A relative file name is then looked up by the handler from that directory.
    if (directory && !directory->empty() && posix_spawn_file_actions_addchdir_np(&actions, directory->c_str()) != 0) {
        posix_spawn_file_actions_destroy(&actions);
        return true;
    }
    char program[] = "xdg-open";
    // argv takes pointers to mutable characters, so the program name is a local array and the file
    // name a copy. Both stay alive until posix_spawnp returns.
    std::string argument = *file;
    char* argv[] = {program, argument.data(), nullptr};
    pid_t pid = 0;
    // The error number is the return value here, not errno. The child receives this process's
    // current environment.
    const int result = posix_spawnp(&pid, program, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (result != 0) {
        return true;
    }
    try {
        // The pid is captured by value because the detached thread may run after this function has
        // returned. Starting a thread can throw, and in a noexcept function that would end the
        // process, hence the catch.
        std::thread([pid] {
            while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
            }
        }).detach();
    } catch (...) {
        // No thread to reap it: the handler stays a zombie until we end.
    }
    return false;
}

int32_t waitMillisecondsFor(double seconds) noexcept
{
    const double millis = seconds * 1000.0;
    // Written as a negated comparison so that NaN, for which every comparison is false, also ends
    // here with 0.
    if (!(millis > 0.0)) {
        return 0;
    }
    // Converting a double beyond the int32 range is undefined, so large values and infinity must
    // be caught before the cast. Below the limit the cast drops the fraction: 0.0019 s is 1.9 ms
    // and gives 1.
    if (millis >= double(std::numeric_limits<int32_t>::max())) {
        return std::numeric_limits<int32_t>::max();
    }
    return int32_t(millis);
}

} // namespace host::platform
