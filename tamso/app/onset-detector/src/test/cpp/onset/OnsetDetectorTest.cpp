#include "onset/OnsetDetector.h"
#include <gtest/gtest.h>
TEST(OnsetDetectorTest, Placeholder) { OnsetDetector d(48000.0f); EXPECT_EQ(d.getIdentifier(), "OnsetDetector"); }
