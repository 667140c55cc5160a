#include "engine/core/ZeroPages.h"

#include <sys/mman.h>
#include <unistd.h>

namespace engine {

namespace {

std::size_t pageRounded(std::size_t bytes) noexcept {
    const auto page = std::size_t(sysconf(_SC_PAGESIZE));
    return (bytes + page - 1) / page * page;
}

} // namespace

void* allocateZeroPages(std::size_t bytes) {
    void* pages = mmap(nullptr, pageRounded(bytes), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (pages == MAP_FAILED)
        throw BadAllocation();
    return pages;
}

void freeZeroPages(void* pages, std::size_t bytes) noexcept {
    if (pages)
        munmap(pages, pageRounded(bytes));
}

} // namespace engine
