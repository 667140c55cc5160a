#pragma once

#include <sys/types.h>
#include <vector>

#include "base/core/Object.h"
#include "base/core/SmartPtr.h"
#include "base/core/String.h"

namespace base::core {

// ChildProcess: a program started by this process that never outlives the
// object that started it.
//
// The child asks the system to kill it when the thread that started it ends
// (so start it from a long-lived thread, as the engine's own threads are),
// and releasing the object kills and reaps it, so no child and no zombie is
// left behind. Arguments reach the program exactly as given: nothing is
// quoted or re-parsed.
class ChildProcess : public Object {
public:
    ChildProcess();
    // Ends a started program forcibly, waits for it and reaps it.
    ~ChildProcess() override;

    // Prints "About to start the following process: " and the arguments on
    // System::out, then starts arguments[0] (a path; the search path is not
    // used) with the whole vector as its arguments and returns without
    // waiting. Throws IOException "Could not launch process".
    void start(const std::vector<String>& arguments);

    // Starting thread. Waits until the program ends on its own, reaps it and
    // returns its exit status (128 + the signal's number when a signal ended
    // it, as shells report it); the stored status when nothing runs.
    int32_t waitFor();

    // The system's process id; 0 before start and after the end.
    pid_t getProcessId() const { return processHandle; }
    // The exit status once the process has been ended and waited for: its own
    // when it had already ended, 1 when it was ended here.
    int32_t getExitCode() const { return exitCode; }

protected:
    // Kills the program when it still runs, waits for it and stores its exit
    // status; nothing when no program is running.
    void terminate();

private:
    pid_t processHandle = 0;
    int32_t exitCode = 0;
};

} // namespace base::core
