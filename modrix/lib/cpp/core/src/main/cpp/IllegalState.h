#pragma once

#include <string>

#include "base/core/Assertions.h"
#include "base/core/String.h"
#include "base/core/StringBuilder.h"

namespace modrix::core::detail {

// The readable name of an object's dynamic class, as the platform's type
// information gives it.
std::string dynamicClassName(const std::type_info& type);

} // namespace modrix::core::detail

// Stops the process with "Illegal state: " and a text built from `expr`
// (a StringBuilder chain), reporting the caller's location.
#define MODRIX_ILLEGAL_STATE(expr)                                                                                     \
    do {                                                                                                               \
        ::base::core::StringBuilder modrixText_;                                                                       \
        modrixText_ << expr;                                                                                           \
        ::base::core::abortWithPrefixedMessage("Illegal state: ", modrixText_.toString(), __FILE__, __LINE__);          \
    } while (false)
