/*
 * Reads element counts from a stream within fixed bounds and builds one-line trace texts from a
 * literal and a comma-separated list of values.
 */
#include "plugin/WireFormat.h"

#include <cstdio>

#include "base/core/Exception.h"

using namespace base::core;

namespace plugin {

// The result lies in 0 to MAX_WIRE_COUNT: a negative count reads as 0, a larger one throws.
std::int32_t readWireCount(InputStream& in)
{
    const std::int32_t count = in.readInt32();
    if (count < 0) {
        return 0;
    }
    if (count > MAX_WIRE_COUNT) {
        StringBuilder message("Count too large: ");
        message << count;
        throw IOException(message.toString());
    }
    return count;
}

TraceText::TraceText(const char* literal) : text(literal) {}

void TraceText::separate()
{
    if (!first) {
        text << ", ";
    }
    first = false;
}

TraceText& TraceText::add(std::int32_t value)
{
    separate();
    text << static_cast<int>(value);
    return *this;
}

TraceText& TraceText::add(std::int64_t value)
{
    separate();
    // The longest value, -9223372036854775808, needs 20 characters and the terminator.
    char digits[24];
    std::snprintf(digits, sizeof digits, "%lld", static_cast<long long>(value));
    text << digits;
    return *this;
}

TraceText& TraceText::add(double value)
{
    separate();
    text << value;
    return *this;
}

TraceText& TraceText::add(float value)
{
    separate();
    text << value;
    return *this;
}

TraceText& TraceText::add(bool value)
{
    separate();
    text << (value ? "true" : "false");
    return *this;
}

TraceText& TraceText::add(const String& value)
{
    separate();
    text << value;
    return *this;
}

// Adds only the closing parenthesis, so the literal has to bring the opening one: "f(" with 1 and
// true gives "f(1, true)".
String TraceText::close()
{
    text << ")";
    return text.toString();
}

} // namespace plugin
