#pragma once

#include "base/core/String.h"

namespace modrix::core {

// The key order of every name map of the schema: code point by code point as
// unsigned 32-bit values, the shorter of two texts first when one is a prefix
// of the other. Exact and case-sensitive; the null string is the empty one.
struct CodePointOrder {
    bool operator()(const base::core::String& left, const base::core::String& right) const;
};

} // namespace modrix::core
