/*
 * Takes the smaller of the processors online and those the calling thread may run on: pinned to 2
 * of 16, it gives 2. The result is never below 1.
 */
#include "base/core/ProcessorCount.h"

#include <algorithm>
#include <sched.h>
#include <unistd.h>

namespace base::core {

uint32_t availableProcessorCount() noexcept
{
    const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
    const uint32_t machine = online > 0 ? static_cast<uint32_t>(online) : 1u;
    cpu_set_t mask;
    CPU_ZERO(&mask);
    if (::sched_getaffinity(0, sizeof mask, &mask) != 0) {
        return machine;
    }
    const int allowed = CPU_COUNT(&mask);
    return allowed > 0 ? std::min(machine, static_cast<uint32_t>(allowed)) : machine;
}

} // namespace base::core
