#pragma once

#include "base/core/HighResTime.h"
#include "base/core/String.h"

// Process-level services of the base library.
//
// System::out and System::err are the process-wide text streams through which
// all logging, reports and traces go: a ThreadSafeOutputStream (flushing at
// each line) over a 1024-byte BufferedOutputStream over a StdOutputStream on
// descriptor 1 or 2, writing UTF-8. They exist from static initialisation
// (a getter used earlier creates its stream; exactly one per slot) until the
// process ends; at exit they are flushed but kept, so a report printed by a
// late static destructor is never a use-after-free.

namespace base::core {

class InputStream;
class OutputStream;

class System {
public:
    // Any thread. The process-wide streams; the pointer stays valid until exit (no reference is handed out).
    static OutputStream* out();
    static OutputStream* err();
    static InputStream* in();

    // Any thread, audio threads included: no lock, no allocation.
    // wallClock true: nanoseconds since 2009-04-22 19:24:48 UTC (Unix time
    // 1,240,428,288 s), modulo 2^64. wallClock false: the monotonic counter,
    // from an unspecified origin; the wall clock when there is no counter.
    static highres_time_ns_t currentTimeNanos(bool wallClock);

    // Any thread. Prints "[h:m:s.ms] " and the message as one line on System::out.
    static void logTimestamped(const String& message);
    // The elapsed-time text used by logTimestamped, e.g. [0:5:3.42] (no leading zeros).
    static String formatElapsedTime(highres_time_ns_t elapsed);

    // Any thread. The variable's value decoded as UTF-8 (the null String when
    // absent or empty); *found tells whether it exists. Throws
    // TextDecodingException when the value is not UTF-8.
    static String getEnvironmentVariable(const String& name, bool* found);

    // Any thread; never returns. The fatal stop "Illegal state: simulate crash".
    [[noreturn]] static void simulateCrash();

    // Any thread. The system's text for an errno value, then " [" code "]";
    // only " [" code "]" when the system has none.
    static String getErrorMessage(int code);
    // Any thread. The system's text for the calling thread's errno
    // ("Unknown error 0x..." when the system has none, "No error" for 0).
    static String getLastErrorMessage();
};

} // namespace base::core
