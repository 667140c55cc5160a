#pragma once

// The heap policy of a long-running program that loads and releases large
// object trees and sample blocks again and again.
//
// The C allocator hands the free top of its heap back to the system once it
// exceeds a threshold, and serves blocks above another threshold from their
// own mappings. Both thresholds start low (128 KiB) and rise only after the
// program happens to free a large mapped block, so whether releasing a
// tree of tens of megabytes returns its pages (and the next load faults
// every one of them in again, which on a virtual machine costs more than
// the load's own work) depends on what ran before. keepHeapForReuse sets
// them once to where the allocator's own rise ends (blocks up to 32 MiB from
// the heap, up to 64 MiB of free top kept), so every pass meets the same heap.

namespace base::core {

// Start-up, before other threads allocate. Idempotent. Without a C allocator
// that takes these settings (not glibc), does nothing.
void keepHeapForReuse() noexcept;

} // namespace base::core
