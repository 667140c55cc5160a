// The text decoders of every encoding and the stream's text reads. The first
// byte picks the encoding and the way of reading; the rest is the text.

#include <cstddef>
#include <cstdint>

#include "base/core/Exception.h"
#include "base/core/MemoryInputStream.h"
#include "base/core/SmartPtr.h"
#include "base/core/String.h"
#include "base/core/TextEncoding.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace base::core;
    if (size == 0) {
        return 0;
    }
    static const TextEncoding* const encodings[] = {
        &TextEncoding::ASCII,    &TextEncoding::SAFE_ASCII, &TextEncoding::UTF8,     &TextEncoding::LATIN1,
        &TextEncoding::UTF16_LE, &TextEncoding::UTF16_BE,   &TextEncoding::UTF32_LE, &TextEncoding::UTF32_BE,
    };
    const TextEncoding& encoding = *encodings[data[0] & 7];
    const unsigned way = (data[0] >> 3) & 7;
    SmartPtr<MemoryInputStream> in(new MemoryInputStream(data + 1, size - 1, &encoding));
    try {
        switch (way) {
        case 0:
            for (;;) {
                in->readChar();
            }
        case 1:
            encoding.decode(*in, -1);
            break;
        case 2:
        case 3:
            // Line by line until a read consumes nothing (the end of the text).
            for (std::uint64_t before = ~std::uint64_t(0); in->getPosition() != before;) {
                before = in->getPosition();
                if (way == 2) {
                    encoding.decodeUntil(*in, U'\n', 16);
                } else {
                    in->readLine();
                }
            }
            break;
        case 4:
            in->readText(64);
            in->readText(-1);
            break;
        default:
            for (;;) {
                in->readString();
            }
        }
    } catch (const Exception&) {
        // The end of the text, malformed bytes or a refused character.
    }
    return 0;
}
