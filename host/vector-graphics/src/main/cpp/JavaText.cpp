/*
 * Converts UTF-16 text to NUL-terminated UTF-8 that C code can read in full. The pointer form does
 * the work in a caller's buffer of count * 4 + 1 bytes; the string form allocates that much and
 * trims it to the returned length.
 */
#include "host/vectorgraphics/JavaText.h"

#include "base/core/Exception.h"
#include "base/core/MemoryInputStream.h"
#include "base/core/MemoryOutputStream.h"
#include "base/core/TextEncoding.h"

namespace host::vectorgraphics {
namespace {

constexpr char32_t REPLACEMENT = 0xFFFD;

char32_t usable(char32_t codePoint)
{
    const bool surrogate = codePoint >= 0xD800 && codePoint <= 0xDFFF;
    // Replacing NUL keeps the result from ending early: "a", NUL, "b" becomes five bytes, not one.
    return codePoint == 0 || codePoint > 0x10FFFF || surrogate ? REPLACEMENT : codePoint;
}

} // namespace

std::size_t javaTextToUtf8(const char16_t* units, std::size_t count, char* out)
{
    using namespace base::core;
    MemoryInputStream in(units, count * 2);
    MemoryOutputStream utf8(out, count * 4);
    const TextEncoding& utf16 = TextEncoding::UTF16_LE;
    const TextEncoding& encoder = TextEncoding::UTF8;
    while (in.getPosition() < in.getLength()) {
        DecodedChar step;
        try {
            step = utf16.decode(in);
        } catch (const Exception&) {
            // A decoding failure leaves one replacement mark and drops the rest of the text.
            encoder.encode(REPLACEMENT, utf8);
            break;
        }
        encoder.encode(usable(step.first), utf8);
        if (step.hasSecond) {
            encoder.encode(usable(step.second), utf8);
        }
    }
    const std::size_t length = static_cast<std::size_t>(utf8.getPosition());
    out[length] = '\0';
    return length;
}

std::string javaTextToUtf8(const char16_t* units, std::size_t count)
{
    std::string text(count * 4 + 1, '\0');
    text.resize(javaTextToUtf8(units, count, text.data()));
    return text;
}

} // namespace host::vectorgraphics
