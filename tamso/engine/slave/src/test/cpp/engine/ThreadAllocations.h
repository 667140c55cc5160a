#pragma once

// Counts the calling thread's operator-new and aligned_alloc calls (both
// replaced in this test program), so a test can show that what the audio thread
// applies allocates nothing there.

#include <cstdint>
#include <functional>

namespace tmo::core {
class NodeManager;
}

namespace tmo::test {

std::uint64_t threadAllocationCount() noexcept;

// Runs `work` on a thread of its own (standing in for the audio thread) and
// answers the allocations it made there.
std::uint64_t allocationsOnAThreadOfItsOwn(const std::function<void()>& work);

// runEngineCycle, answering the allocations made on its audio thread while
// it applied the committed batches and sent the detach notices.
std::uint64_t runEngineCycleCountingAudioAllocations(core::NodeManager& manager);

} // namespace tmo::test
