#pragma once

#include <cstdint>

#include "base/core/String.h"

namespace modrix::io {

// How a stream names the property being read: its name and member id. Either
// part is missing (the empty String, 0) when the form does not carry it.
struct PropertyIdentifier {
    base::core::String name;
    int32_t memberId = 0;
};

} // namespace modrix::io
