#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <unistd.h>

#include "support/TempDir.h"

namespace base::core::test {

// The scratch directory of a fatal-stop death test. A stop writes its crash
// files into the current directory, so the dying child works in a directory
// that the parent made and removes afterwards. The child finds it by its
// parent's process id: it is either forked from the parent or, in the
// thread-safe style, started by it anew (and then makes no directory of its
// own, since it never lives to remove one).
class FatalStopScratch {
public:
    explicit FatalStopScratch(int line) : path(pathFor(::getpid(), line))
    {
        if (!isDeathTestChild()) {
            std::error_code ignored;
            std::filesystem::create_directories(path, ignored);
        }
    }
    ~FatalStopScratch()
    {
        if (!isDeathTestChild()) {
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
    }
    FatalStopScratch(const FatalStopScratch&) = delete;
    FatalStopScratch& operator=(const FatalStopScratch&) = delete;

    // In the dying child.
    static void enterFromChild(int line)
    {
        if (::chdir(pathFor(::getppid(), line).c_str()) != 0) {
            std::abort();
        }
    }

private:
    static bool isDeathTestChild()
    {
        return !GTEST_FLAG_GET(internal_run_death_test).empty();
    }
    static std::string pathFor(pid_t owner, int line)
    {
        return (std::filesystem::temp_directory_path() /
                ("quonta-stop-" + std::to_string(owner) + "-" + std::to_string(line)))
            .string();
    }

    std::string path;
};

} // namespace base::core::test

// Expects `statement` to stop the process with a report matching `pattern`.
#define QUONTA_EXPECT_FATAL_STOP(statement, pattern)                                                                   \
    do {                                                                                                               \
        ::base::core::test::FatalStopScratch scratch_(__LINE__);                                                       \
        EXPECT_DEATH(                                                                                                  \
            {                                                                                                          \
                ::base::core::test::FatalStopScratch::enterFromChild(__LINE__);                                        \
                statement;                                                                                             \
            },                                                                                                         \
            pattern);                                                                                                  \
    } while (false)
