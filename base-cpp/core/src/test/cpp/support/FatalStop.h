#pragma once

#include <gtest/gtest.h>

#include "support/TempDir.h"

// Death tests of fatal stops: a stop writes its crash files into the current
// directory, so the dying child first moves into a scratch directory that the
// parent removes afterwards.
//
// Expects `statement` to stop the process with a report matching `pattern`.
#define QUONTA_EXPECT_FATAL_STOP(statement, pattern)                                                                   \
    do {                                                                                                               \
        ::base::core::test::TempDir scratch_;                                                                          \
        EXPECT_DEATH(                                                                                                  \
            {                                                                                                          \
                scratch_.enter();                                                                                      \
                statement;                                                                                             \
            },                                                                                                         \
            pattern);                                                                                                  \
    } while (false)
