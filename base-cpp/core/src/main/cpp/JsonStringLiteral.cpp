#include "base/core/JsonStringLiteral.h"

#include "base/core/StringBuilder.h"

namespace base::core {

namespace {

// The letter of the two-character escape for c, or 0 when c has none.
char32_t shortEscape(char32_t c)
{
    switch (c) {
    case 8: return U'b';
    case 9: return U't';
    case 10: return U'n';
    case 12: return U'f';
    case 13: return U'r';
    case U'"': return U'"';
    case U'\\': return U'\\';
    default: return 0;
    }
}

} // namespace

String toJsonStringLiteral(const String& text, bool escapeNonLatin1)
{
    static constexpr char hexDigits[] = "0123456789abcdef";
    StringBuilder out;
    out.append(U'"');
    for (int i = 0, n = text.length(); i < n; ++i) {
        const char32_t c = text.charAt(i);
        if (const char32_t letter = shortEscape(c)) {
            out.append(U'\\').append(letter);
            continue;
        }
        if (escapeNonLatin1 && c >= 256 && c <= 0xFFFF) {
            out.append(U'\\').append(U'u');
            for (int shift = 12; shift >= 0; shift -= 4) {
                out.append(static_cast<char32_t>(hexDigits[(c >> shift) & 0xF]));
            }
        } else {
            out.append(c);
        }
    }
    out.append(U'"');
    return out.toString();
}

} // namespace base::core
