/*
 * Turns a fixed-size text buffer filled by a plug-in into a String, falling back to Latin-1 when
 * the first decoding throws, and to an empty String last.
 */
#include "plugin/PluginText.h"

#include <cstring>

#include "base/core/Exception.h"
#include "base/core/TextEncoding.h"

using namespace base::core;

namespace plugin {

String decodePluginText(const void* bytes, std::size_t count)
{
    if (bytes == nullptr || count == 0) {
        return String();
    }
    // The text ends at the first zero byte or at the buffer's end: "Gain", a zero and leftovers in
    // 32 bytes give length 4.
    const void* end = std::memchr(bytes, 0, count);
    const std::size_t length = end == nullptr ? count : static_cast<const char*>(end) - static_cast<const char*>(bytes);
    if (length > 0x7FFFFFFF) {
        return String();
    }
    try {
        return String(static_cast<const char*>(bytes), static_cast<int>(length));
    } catch (const IOException&) {
    }
    try {
        StringBuilder text;
        text.append(bytes, static_cast<int>(length), TextEncoding::LATIN1);
        return text.toString();
    } catch (const IOException&) {
    }
    return String();
}

} // namespace plugin
