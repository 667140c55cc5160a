#pragma once

#include <cstddef>
#include <vector>

// The change test of floating-point attributes whose schema says that values
// comparing unordered are the same: a setter stores only a value that
// compares ordered and unequal with the stored one, so a NaN is never stored
// and a stored value is never replaced by one.

namespace modrix::gen {

// Any thread. True unless `stored < value` or `value < stored`.
template <class T>
bool isSameOrUnordered(T stored, T value) noexcept
{
    return !(stored < value) && !(value < stored);
}

// Any thread. Arrays of equal length whose elements pair off as the same or
// unordered; a different length is a change.
template <class T>
bool isSameOrUnordered(const std::vector<T>& stored, const std::vector<T>& value) noexcept
{
    if (stored.size() != value.size()) {
        return false;
    }
    for (std::size_t i = 0; i < stored.size(); ++i) {
        if (!isSameOrUnordered(stored[i], value[i])) {
            return false;
        }
    }
    return true;
}

} // namespace modrix::gen
