#include "engine/core/ZeroPages.h"

#include <sys/mman.h>
#include <unistd.h>

namespace engine {

namespace {

thread_local std::uint64_t mappings = 0;

std::size_t pageRounded(std::size_t bytes) noexcept {
    const auto page = std::size_t(sysconf(_SC_PAGESIZE));
    return (bytes + page - 1) / page * page;
}

} // namespace

void* allocateZeroPages(std::size_t bytes) {
    // Reserved, not committed: an event buffer's room to grow into is mostly never written, so it should not
    // count against the memory the system promises.
    void* pages = mmap(nullptr, pageRounded(bytes), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE,
                       -1, 0);
    if (pages == MAP_FAILED)
        throw BadAllocation();
    ++mappings;
    return pages;
}

void freeZeroPages(void* pages, std::size_t bytes) noexcept {
    if (pages)
        munmap(pages, pageRounded(bytes));
}

std::uint64_t zeroPageMappingsOnThisThread() noexcept { return mappings; }

} // namespace engine
