#pragma once

// Fixtures shared by the file, pipe, shared-memory and child-process tests.

#include <atomic>
#include <ostream>
#include <string>
#include <unistd.h>

#include "base/core/Exception.h"
#include "base/core/String.h"
#include "support/TempDir.h"

namespace base::core {

// Readable Strings in test failures; internal to each test file.
[[maybe_unused]] static void PrintTo(const String& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

} // namespace base::core

namespace iotest {

// A scratch directory (see TempDir) seen both natively and as a path of the
// local file system.
class TempDirectory : public base::core::test::TempDir {
public:
    // The native path, without a trailing '/'.
    const std::string& native() const { return path(); }
    // The file-system path (the native path without its leading '/').
    base::core::String virtualPath() const { return base::core::String(path().substr(1)); }
};

// The message of the IOException f throws, or "(no exception)".
template <class F>
base::core::String messageOf(F&& f) {
    try {
        f();
    } catch (const base::core::IOException& e) {
        return e.getMessage();
    }
    return base::core::String("(no exception)");
}

// A pipe name no other test process uses at the same time.
inline std::string uniqueName(const char* prefix) {
    static std::atomic<int> counter{0};
    return std::string(prefix) + "-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
}

#ifdef QUONTA_TEST_PROGRAM_PREFIX
// The helper program built with the tests.
inline base::core::String peerProgram() {
    return base::core::String(QUONTA_TEST_PROGRAM_PREFIX "peer");
}
#endif

} // namespace iotest
