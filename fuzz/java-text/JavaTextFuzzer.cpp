// Java strings (any UTF-16 units, lone surrogates and NULs included) into the
// UTF-8 buffer cairo reads: the text must stay inside its 4 × n + 1 bytes, be
// valid UTF-8 with no NUL before the terminator, and carry every unit's text.

#include "host/vectorgraphics/JavaText.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Strict UTF-8 check: shortest forms, no surrogates, nothing above U+10FFFF,
// no NUL. Returns the number of code points, or -1.
long codePoints(const char* text, std::size_t length)
{
    long count = 0;
    for (std::size_t i = 0; i < length; ++count) {
        const auto b = static_cast<unsigned char>(text[i]);
        int extra = b < 0x80 ? 0 : (b & 0xE0) == 0xC0 ? 1 : (b & 0xF0) == 0xE0 ? 2 : (b & 0xF8) == 0xF0 ? 3 : -1;
        if (b == 0 || extra < 0 || length - i <= static_cast<std::size_t>(extra)) {
            return -1;
        }
        uint32_t cp = extra == 0 ? b : b & (0x3F >> extra);
        for (int k = 1; k <= extra; ++k) {
            const auto c = static_cast<unsigned char>(text[i + k]);
            if ((c & 0xC0) != 0x80) {
                return -1;
            }
            cp = cp << 6 | (c & 0x3F);
        }
        const uint32_t minimum[] = {0, 0x80, 0x800, 0x10000};
        if (cp < minimum[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            return -1;
        }
        i += static_cast<std::size_t>(extra) + 1;
    }
    return count;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::size_t units = size / 2;
    std::vector<char16_t> text(units);
    if (units > 0) {
        std::memcpy(text.data(), data, units * 2);
    }
    // Exactly the buffer the entry points allocate, so AddressSanitizer sees
    // any write past it.
    char* out = static_cast<char*>(std::malloc(units * 4 + 1));
    const std::size_t length = host::vectorgraphics::javaTextToUtf8(text.data(), units, out);
    const long count = codePoints(out, length);
    // Each unit gives one code point, a surrogate pair one for two units.
    if (length > units * 4 || out[length] != '\0' || count < 0 || static_cast<std::size_t>(count) > units
        || static_cast<std::size_t>(count) * 2 < units) {
        std::abort();
    }
    std::free(out);
    return 0;
}
