#pragma once

// Log lines and messages of the plug-in host built from pieces.

#include <cstddef>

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

// A text a plug-in hands over as raw bytes, up to its first NUL or the end:
// UTF-8, else Latin-1, else empty. Never throws.
base::core::String decodePluginText(const void* bytes, std::size_t count);

} // namespace plugin
