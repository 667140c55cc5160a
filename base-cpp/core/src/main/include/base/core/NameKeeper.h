#pragma once

// NameKeeper: removes the system-wide names this process created (shared-
// memory blocks, named semaphores) once the process has ended, however it
// ended, killed outright too.
//
// Such a name outlives its creator: the system removes it only when asked,
// and a process killed with SIGKILL asks nothing. Nor can a creator remove it
// early when its peers may open it at any time while it runs (a plug-in host
// started late opens the engine's audio contexts by name). The keeper is a
// small child process, forked once, that holds nothing but the reading end of
// a pipe; this process tells it each name it creates and each it removes.
// When the pipe's last writing end closes, this process has ended, and the
// keeper removes the names still listed, then exits. Names are never taken
// from the peers earlier than before: at a normal end the creator removes
// them itself, as it always did.
//
// Life cycle: start() once, first thing on the main thread of a program whose
// peers open its names; SharedMemory and Semaphore then report their names
// themselves. Without start(), the reports do nothing.

#include <string>

namespace base::core {

class NameKeeper {
public:
    enum class Kind : char { sharedMemory = 'm', semaphore = 's' };

    // Main thread, before any other thread starts (the keeper is a fork of
    // this process). Starts the keeper and returns once it holds nothing of
    // this process's but its socket; false when it could not be started (the
    // process goes on without). A second call does nothing.
    static bool start() noexcept;

    // Any thread, after the object exists under `systemName` ("/" and the
    // UUID text). Never waits.
    static void created(Kind kind, const std::string& systemName) noexcept;
    // Any thread, after this process removed the name itself. Never waits.
    static void removed(Kind kind, const std::string& systemName) noexcept;
};

} // namespace base::core
