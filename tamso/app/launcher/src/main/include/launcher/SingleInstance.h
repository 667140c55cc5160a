#pragma once

#include <vector>

#include "base/core/String.h"

namespace launcher {

using base::core::String;

// One running instance per user session and test-bot name. The claim is an
// abstract Unix socket name: bound means this process is the instance, and the
// system frees the name when the process dies, however it ends.
class SingleInstance {
public:
    // "Global\QuontaStudioSingleInstanceMutex" + the test-bot name.
    static String nameFor(const String& testBotName);

    // Claims the name. Answers false when another process holds it; any other
    // failure does not stop the start-up (true, holding nothing).
    bool claim(const String& testBotName);
    // Gives the name up (so a restarted copy can claim it).
    void release();

    SingleInstance() = default;
    ~SingleInstance() { release(); }
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

private:
    int handle = -1;
};

// A second start: sends the arguments to the running instance's "simple-command"
// service ("bring-to-front" when there are none, else one "open " line each),
// through the port in dataHome + "/Quonta Studio/server-port". Answers the
// launcher's exit code: 0, or -1 when the data folder cannot be found (empty
// dataHome).
int handOverToRunningInstance(const std::vector<String>& arguments, const String& dataHome);

} // namespace launcher
