#pragma once

#include <string>

#include "base/core/String.h"

namespace modrix::core::test {

// A text as a std::string, so that assertions compare and print it plainly.
inline std::string text(const base::core::String& s)
{
    return s.toStdString();
}

} // namespace modrix::core::test
