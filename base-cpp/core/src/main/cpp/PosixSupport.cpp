#include "PosixSupport.h"

#include <cstring>

namespace base::core::posix {

std::string toUtf8(const String& text) {
    std::string out;
    const int n = text.length();
    out.reserve(size_t(n));
    for (int i = 0; i < n; ++i) {
        const char32_t cp = text.charAt(i);
        if (cp < 0x80) {
            out += char(cp);
        } else if (cp < 0x800) {
            out += char(0xC0 | (cp >> 6));
            out += char(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += char(0xE0 | (cp >> 12));
            out += char(0x80 | ((cp >> 6) & 0x3F));
            out += char(0x80 | (cp & 0x3F));
        } else if (cp <= 0x10FFFF) {
            out += char(0xF0 | (cp >> 18));
            out += char(0x80 | ((cp >> 12) & 0x3F));
            out += char(0x80 | ((cp >> 6) & 0x3F));
            out += char(0x80 | (cp & 0x3F));
        }
    }
    return out;
}

String fromUtf8(const std::string& bytes) {
    return String(bytes.data(), int(bytes.size()));
}

String errorText(int error) {
    char buffer[256];
    // The GNU form returns the text, which may or may not live in buffer.
    const char* text = strerror_r(error, buffer, sizeof buffer);
    return String(text);
}

} // namespace base::core::posix
