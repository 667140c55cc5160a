#pragma once

// Log lines and messages of the plug-in host built from pieces.

#include "base/core/String.h"
#include "base/core/StringBuilder.h"

namespace plugin {

// The pieces (C strings, Strings, integers) one after the other.
template <class... Parts>
base::core::String joinText(const Parts&... parts)
{
    base::core::StringBuilder builder;
    (builder << ... << parts);
    return builder.toString();
}

} // namespace plugin
