#include "base/core/UUID.h"

#include "base/core/Assertions.h"
#include "base/core/Exception.h"

#include <cerrno>
#include <cstdio>
#include <sys/random.h>

namespace base::core {

void UUID::generate()
{
    // Names of cross-process objects come from here: they must differ between
    // processes started at the same moment, so the bytes come from the
    // kernel's random source rather than a generator seeded by the clock.
    size_t filled = 0;
    while (filled < bytes.size()) {
        ssize_t got = getrandom(bytes.data() + filled, bytes.size() - filled, 0);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            BASE_FATAL_STATE("getrandom() failed");
        }
        filled += static_cast<size_t>(got);
    }
    bytes[7] = static_cast<uint8_t>(0x40 | (bytes[7] & 0x0F));
    bytes[9] = static_cast<uint8_t>(0x80 | (bytes[9] & 0x3F));
}

UUID UUID::random()
{
    UUID uuid;
    uuid.generate();
    return uuid;
}

String UUID::toString() const
{
    char text[37];
    std::snprintf(text, sizeof text, "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", bytes[0],
                  bytes[1], bytes[2], bytes[3], bytes[4], bytes[5], bytes[6], bytes[7], bytes[8], bytes[9], bytes[10],
                  bytes[11], bytes[12], bytes[13], bytes[14], bytes[15]);
    return String(text);
}

namespace {
int hexValue(char32_t c)
{
    if (c >= U'0' && c <= U'9') {
        return static_cast<int>(c - U'0');
    }
    if (c >= U'a' && c <= U'f') {
        return static_cast<int>(c - U'a') + 10;
    }
    if (c >= U'A' && c <= U'F') {
        return static_cast<int>(c - U'A') + 10;
    }
    return -1;
}
} // namespace

void UUID::fromString(const String& text)
{
    bytes.fill(0);
    if (text.length() != 36) {
        throw InvalidUUIDException(text);
    }
    std::array<uint8_t, 16> parsed{};
    int digit = 0;
    for (int i = 0; i < 36; ++i) {
        char32_t c = text.charAt(i);
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != U'-') {
                throw InvalidUUIDException(text);
            }
            continue;
        }
        int value = hexValue(c);
        if (value < 0) {
            throw InvalidUUIDException(text);
        }
        parsed[digit / 2] = static_cast<uint8_t>(parsed[digit / 2] | (digit % 2 == 0 ? value << 4 : value));
        ++digit;
    }
    bytes = parsed;
}

UUID UUID::parse(const String& text)
{
    UUID uuid;
    uuid.fromString(text);
    return uuid;
}

} // namespace base::core
