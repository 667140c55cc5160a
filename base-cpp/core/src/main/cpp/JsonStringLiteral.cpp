#include "base/core/JsonStringLiteral.h"

#include "base/core/StringBuilder.h"

namespace base::core {

String toJsonStringLiteral(const String& text, bool escapeNonLatin1)
{
    static constexpr char hexDigits[] = "0123456789abcdef";
    StringBuilder out;
    out.append(U'"');
    for (int i = 0, n = text.length(); i < n; ++i) {
        const char32_t c = text.charAt(i);
        switch (c) {
        case 8:
            out.append(U'\\').append(U'b');
            continue;
        case 9:
            out.append(U'\\').append(U't');
            continue;
        case 10:
            out.append(U'\\').append(U'n');
            continue;
        case 12:
            out.append(U'\\').append(U'f');
            continue;
        case 13:
            out.append(U'\\').append(U'r');
            continue;
        case U'"':
            out.append(U'\\').append(U'"');
            continue;
        case U'\\':
            out.append(U'\\').append(U'\\');
            continue;
        default:
            break;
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
