// Writes the text-decoders seeds: a few texts in every encoding, encoded by
// the encoders themselves, behind the selector byte the fuzz target reads.

#include <cstdio>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "base/core/Exception.h"
#include "base/core/String.h"
#include "base/core/TextEncoding.h"
#include "base/core/VectorOutputStream.h"

int main(int argc, char** argv)
{
    using namespace base::core;
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <seed folder>\n", argv[0]);
        return 2;
    }
    const TextEncoding* const encodings[] = {
        &TextEncoding::ASCII,    &TextEncoding::SAFE_ASCII, &TextEncoding::UTF8,     &TextEncoding::LATIN1,
        &TextEncoding::UTF16_LE, &TextEncoding::UTF16_BE,   &TextEncoding::UTF32_LE, &TextEncoding::UTF32_BE,
    };
    // The first text is plain ASCII with both line endings, the second has two- and three-byte
    // UTF-8 characters, and the third has one that needs a surrogate pair in UTF-16.
    const char* const texts[] = {"Kick 01\nSnare\r\nHat", "Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC 5\n", "\xF0\x9F\x8E\xB5 drums\n"};
    // The index e goes into the selector byte, so this table must keep the order of the fuzz
    // target's own table.
    for (unsigned e = 0; e < 8; ++e) {
        for (unsigned t = 0; t < 3; ++t) {
            for (unsigned way : {0u, 3u}) {
                std::vector<std::uint8_t> bytes;
                SmartPtr<VectorOutputStream> out(new VectorOutputStream(&bytes));
                // The low three bits hold the encoding and the next three the way of reading: way
                // 3 with encoding 4 gives 28, which the target splits back into 4 and 3.
                out->writeByte(static_cast<std::uint8_t>(way << 3 | e));
                try {
                    encodings[e]->encode(String(texts[t]), *out);
                } catch (const Exception&) {
                    continue; // the encoding cannot carry this text
                }
                // Reached only after the whole text is encoded, so no partial seed is written.
                // Each name is unique, such as e4-t0-w3.
                quonta::fuzz::writeSeed(argv[1],
                                        "e" + std::to_string(e) + "-t" + std::to_string(t) + "-w" + std::to_string(way),
                                        bytes);
            }
        }
    }
    // The stream's length-prefixed strings: one ASCII, one UTF-16.
    std::vector<std::uint8_t> bytes;
    SmartPtr<VectorOutputStream> out(new VectorOutputStream(&bytes));
    // Gives 42: encoding 2 is UTF-8, and way 5 falls to the target's default case, which calls
    // readString until it throws.
    out->writeByte(5 << 3 | 2);
    out->writeString(String("track 1"));
    out->writeString(String("Gr\xC3\xBC\xC3\x9F" "e"));
    quonta::fuzz::writeSeed(argv[1], "strings", bytes);
    return 0;
}
