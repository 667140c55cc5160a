#pragma once

#include <cstdint>

#include "base/core/String.h"

namespace modrix::io {

// How a stream names the class of an object: its class id, or, when the id
// is 0, its qualified class name.
struct ClassIdentifier {
    int32_t classId = 0;
    base::core::String className;
};

} // namespace modrix::io
