#include "base/core/ProcessorCount.h"

#include <gtest/gtest.h>

#include <sched.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace base::core {
namespace {

std::vector<int> allowedProcessors()
{
    cpu_set_t mask;
    CPU_ZERO(&mask);
    EXPECT_EQ(::sched_getaffinity(0, sizeof mask, &mask), 0);
    std::vector<int> cpus;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &mask)) {
            cpus.push_back(cpu);
        }
    }
    return cpus;
}

// Confines the calling thread to the first `count` of `cpus`.
void confine(const std::vector<int>& cpus, std::size_t count)
{
    cpu_set_t mask;
    CPU_ZERO(&mask);
    for (std::size_t i = 0; i < count; ++i) {
        CPU_SET(cpus[i], &mask);
    }
    ASSERT_EQ(::sched_setaffinity(0, sizeof mask, &mask), 0);
}

TEST(ProcessorCountTest, CountsTheProcessorsTheThreadMayRunOnNotTheMachines)
{
    const std::vector<int> cpus = allowedProcessors();
    ASSERT_FALSE(cpus.empty());
    EXPECT_EQ(availableProcessorCount(), cpus.size());
    EXPECT_LE(availableProcessorCount(), static_cast<uint32_t>(::sysconf(_SC_NPROCESSORS_ONLN)));

    // On a thread of its own, so that the test program's mask stays as it is.
    // A pool made by a confined thread starts its workers there too: the
    // count a thread created meanwhile sees is the confined one.
    std::vector<std::size_t> counts;
    std::thread confined([&] {
        for (std::size_t count : {std::size_t(1), std::min<std::size_t>(2, cpus.size())}) {
            confine(cpus, count);
            std::size_t inherited = 0;
            std::thread child([&] { inherited = availableProcessorCount(); });
            child.join();
            counts.push_back(availableProcessorCount());
            counts.push_back(inherited);
        }
    });
    confined.join();
    const std::size_t two = std::min<std::size_t>(2, cpus.size());
    EXPECT_EQ(counts, (std::vector<std::size_t>{1, 1, two, two}));
}

} // namespace
} // namespace base::core
