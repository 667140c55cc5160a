#pragma once

// Asking for model objects' memory ahead of a walk: after a large read or
// write every object's first touch is a cache miss, and a walk that asks a
// few objects ahead no longer waits for each in turn.

#include <cstddef>
#include <cstdint>

namespace modrix::core::detail {

// Every cache line of the first `bytes` bytes at `object`, wherever in its
// line it begins: an object's header and its own fields lie there.
inline void prefetchFirstBytes(const void* object, std::size_t bytes) noexcept
{
    constexpr uintptr_t line = 64;
    const auto first = reinterpret_cast<uintptr_t>(object) & ~(line - 1);
    const auto last = reinterpret_cast<uintptr_t>(object) + bytes - 1;
    for (uintptr_t at = first; at <= last; at += line) {
        __builtin_prefetch(reinterpret_cast<const void*>(at));
    }
}

} // namespace modrix::core::detail
