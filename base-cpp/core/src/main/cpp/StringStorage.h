#pragma once

// The one place that turns code points into a String's own storage, shared by
// String and StringBuilder.

#include "base/core/String.h"

namespace base::core::detail {

// A new String holding `count` code points copied from `codePoints` (count <= 0
// gives the empty string). Throws std::bad_alloc.
String makeString(const char32_t* codePoints, int count);

} // namespace base::core::detail
