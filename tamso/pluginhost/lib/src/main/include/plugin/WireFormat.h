#pragma once

// Helpers shared by every reader and writer of the plug-in host messages.
//
// The pipes carry data from another process, one that runs other makers'
// plug-in code, so every count read from them is checked here before it
// drives a loop: a negative count reads as empty and a count above
// MAX_WIRE_COUNT is refused. Lists are filled element by element as the bytes
// arrive, never reserved ahead of them.

#include <cstdint>

#include "base/core/InputStream.h"
#include "base/core/OutputStream.h"
#include "base/core/String.h"
#include "base/core/StringBuilder.h"

namespace plugin {

// The largest list length any message may announce.
inline constexpr std::int32_t MAX_WIRE_COUNT = 1048576;

// Reads an int32 list length. Negative gives 0; above MAX_WIRE_COUNT throws
// IOException "Count too large: " + value.
std::int32_t readWireCount(base::core::InputStream& in);

// One byte, 0 or 1 (the output streams have no bool writer of their own).
inline void writeBool(base::core::OutputStream& out, bool value)
{
    out.writeByte(value ? 1 : 0);
}

// Builds the trace text of a message: the literal, then each field separated
// by ", " and a closing ")". int32 in decimal, 64-bit integers in signed
// decimal, doubles and singles with "%g" (".0" appended when the text holds no
// '.'), bools as "true" or "false", Strings as they are.
class TraceText {
public:
    explicit TraceText(const char* literal);
    TraceText& add(std::int32_t value);
    TraceText& add(std::int64_t value);
    TraceText& add(double value);
    TraceText& add(float value);
    TraceText& add(bool value);
    TraceText& add(const base::core::String& value);
    // Appends ")" and returns the text.
    base::core::String close();

private:
    void separate();
    base::core::StringBuilder text;
    bool first = true;
};

} // namespace plugin
