#pragma once

#include <cstdint>

namespace base::core {

// High-resolution time stamps in nanoseconds (see System::currentTimeNanos for the origins).
using highres_time_ns_t = std::uint64_t;

} // namespace base::core
