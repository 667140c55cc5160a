#pragma once

// For a test of state that lives as long as the process and that no test can
// put back (a library made once, pools built once, a call site's ignore
// flag): the body runs in a new copy of the test program, started for it
// alone, so the test passes however many tests ran before it, in any order
// and on repeats. The body's failed checks fail the test.

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

namespace base::core::test {

template <class Body>
void inAFreshProgram(Body body)
{
    // "threadsafe" starts the program anew instead of forking this one; the
    // other death tests keep their own style.
    const std::string style = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            body();
            std::exit(::testing::Test::HasFailure() ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), "");
    GTEST_FLAG_SET(death_test_style, style);
}

} // namespace base::core::test
