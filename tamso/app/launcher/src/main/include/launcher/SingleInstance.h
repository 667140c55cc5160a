#pragma once

#include <sys/types.h>
#include <thread>
#include <vector>

#include "base/core/String.h"

namespace launcher {

using base::core::String;

// One running instance per machine and test-bot name. The claim is an
// abstract Unix socket name: bound means this process is the instance, and the
// system frees the name when the process dies, however it ends. The name is
// every user's, so the instance also listens on it: a second start connects
// and reads from the connection who holds the name, and hands its files over
// only to an instance of its own user.
class SingleInstance {
public:
    // "Global\QuontaStudioSingleInstanceMutex" + the test-bot name.
    static String nameFor(const String& testBotName);

    // Claims the name. Answers false when another process holds it; any other
    // failure does not stop the start-up (true, holding nothing).
    bool claim(const String& testBotName);
    // Gives the name up (so a restarted copy can claim it).
    void release();

    // The user id of the process that holds the name, from the credentials
    // of the connection to it; -1 when none answers (within about a second).
    static long holderUserId(const String& testBotName);

    SingleInstance() = default;
    ~SingleInstance() { release(); }
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

private:
    int handle = -1;
    // Accepts and closes the connections of second starts until release()
    // writes to stopWriter.
    std::thread answerer;
    int stopReader = -1;
    int stopWriter = -1;
};

// The one line a start prints (exit -1) when the running instance is another
// user's, or when whose it is cannot be told.
extern const char* const ANOTHER_USERS_INSTANCE;
extern const char* const UNKNOWN_USERS_INSTANCE;

// A second start: sends the arguments to the running instance's "simple-command"
// service ("bring-to-front" when there are none, else one "open " line each),
// through the port in dataHome + "/Quonta Studio/server-port". Answers the
// launcher's exit code: 0, or -1 when the data folder cannot be found (empty
// dataHome).
int handOverToRunningInstance(const std::vector<String>& arguments, const String& dataHome);

} // namespace launcher
