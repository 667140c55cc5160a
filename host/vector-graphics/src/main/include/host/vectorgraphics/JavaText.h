#pragma once

// Java text as cairo takes it: UTF-16 units to NUL-terminated UTF-8.

#include <cstddef>
#include <string>

namespace host::vectorgraphics {

// Writes the UTF-8 form of `count` UTF-16 units into `out` (at least
// 4 × count + 1 bytes) and terminates it; returns the bytes before the NUL.
// Code point 0, surrogates left unpaired and values above U+10FFFF become
// U+FFFD, so an embedded NUL never cuts the text; a decoding error writes one
// U+FFFD and ends the text there.
std::size_t javaTextToUtf8(const char16_t* units, std::size_t count, char* out);

// The same into a string (tests and callers without a buffer of their own).
std::string javaTextToUtf8(const char16_t* units, std::size_t count);

} // namespace host::vectorgraphics
