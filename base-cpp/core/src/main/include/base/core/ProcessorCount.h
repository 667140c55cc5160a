#pragma once

// ProcessorCount: how many processors the calling thread may run on, for
// sizing worker pools.
//
// Aims: a process confined to a few processors (taskset, a container's
// cpuset) starts as many workers as it can actually run at once, not one per
// processor of the machine; workers beyond that only take turns and, since
// the pools' idle workers poll briefly before sleeping, take processor time
// from the threads with work.
// Invariants: the result is at least 1 and never more than the machine's
// online processors.

#include <cstdint>

namespace base::core {

// Any thread. The processors in the calling thread's affinity mask (a new
// thread inherits it from its creator); the online count when the mask
// cannot be read.
uint32_t availableProcessorCount() noexcept;

} // namespace base::core
