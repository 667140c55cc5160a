#pragma once

#include <utility>

namespace base::core::detail {

// Storage for a process-wide constant that is built during constant
// initialisation and never destroyed, so code running in other static
// destructors can still use it.
template <class T>
union NoDestroy {
    template <class... Args>
    constexpr explicit NoDestroy(Args&&... args) : value(std::forward<Args>(args)...)
    {
    }
    constexpr ~NoDestroy() {}

    T value;
};

} // namespace base::core::detail
