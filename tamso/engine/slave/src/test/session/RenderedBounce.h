#pragma once

// Test support: what a real-time bounce of a device test shows when the
// engine program rendered it whole: a stereo file, the queue's end, a clean
// exit, and no stop or failed assertion in the engine's log. Header-only:
// the tests that include it link GoogleTest.

#include <gtest/gtest.h>

#include <string>

#include "DeviceBounce.h"

namespace tmo::test {

inline void expectRendered(const Bounce& b)
{
    EXPECT_EQ(b.channels, 2) << b.log;
    EXPECT_TRUE(b.finished) << b.log;
    EXPECT_EQ(b.exitStatus, 0) << b.log;
    EXPECT_EQ(b.log.find("Abort in process"), std::string::npos) << b.log;
    EXPECT_EQ(b.log.find("Assertion failed"), std::string::npos) << b.log;
}

} // namespace tmo::test
