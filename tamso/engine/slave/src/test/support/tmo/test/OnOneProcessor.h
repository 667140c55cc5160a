#pragma once

// onOneProcessor: runs a test's body on a thread confined to the processor
// the caller runs on. There, as on a loaded machine, a woken thread waits for
// its turn instead of running at once beside its waker; threads the body
// starts inherit the confinement.

#include <gtest/gtest.h>

#include <sched.h>

#include <functional>
#include <thread>

namespace tmo::test {

inline void onOneProcessor(const std::function<void()>& body)
{
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(sched_getcpu(), &one);
    std::thread confined([&] {
        ASSERT_EQ(::sched_setaffinity(0, sizeof one, &one), 0);
        body();
    });
    confined.join();
}

} // namespace tmo::test
