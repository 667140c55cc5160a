#include "tmo/startup/EngineCommandLine.h"

#include <cstring>
#include <string>

namespace tmo::core {

using base::core::String;

namespace {

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// An argument as a message shows it: printable ASCII as it is, every other
// byte as \xNN, so that the message stays one line of text whatever the
// argument holds.
std::string shown(const char* text)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string result;
    for (const char* c = text; *c != 0; ++c) {
        const auto byte = static_cast<unsigned char>(*c);
        if (byte >= 0x20 && byte < 0x7F && byte != '\\') {
            result.push_back(char(byte));
        } else {
            result += "\\x";
            result.push_back(digits[byte >> 4]);
            result.push_back(digits[byte & 15]);
        }
    }
    return result;
}

[[noreturn]] void refuse(const char* text, const std::string& message)
{
    throw EngineArgumentException(String(shown(text).c_str()), String(message.c_str()));
}

// A path argument; one that is not UTF-8 text is refused by name.
String pathArgument(const char* text, int position, const char* name)
{
    try {
        return String(text);
    } catch (const base::core::TextDecodingException&) {
        refuse(text, std::string("Invalid ") + name + " \"" + shown(text) + "\" (argument " +
                         std::to_string(position) + "): not UTF-8 text");
    }
}

// A decimal number in the base library's form (blanks around it, each '-'
// before the digits turning the sign), checked against [lowest, highest]
// instead of wrapping round to a value nobody gave.
int32_t parseArgument(const char* text, int position, const char* name, int64_t lowest, int64_t highest)
{
    const std::string where = std::string(name) + ", argument " + std::to_string(position);
    // Not a number: the base library's own text, then which argument it was.
    auto notANumber = [&] { refuse(text, "Invalid number: " + shown(text) + " (" + where + ")"); };
    auto outOfRange = [&](const std::string& range) {
        refuse(text, std::string("Invalid ") + name + " " + shown(text) + " (argument " + std::to_string(position) +
                         "): must be " + range);
    };
    const size_t n = std::strlen(text);
    size_t i = 0;
    bool negative = false;
    for (; i < n && (isBlank(text[i]) || text[i] == '-'); ++i) {
        negative ^= text[i] == '-';
    }
    size_t end = n;
    while (end > i && isBlank(text[end - 1])) {
        --end;
    }
    if (i == end) {
        notANumber();
    }
    // Past this every further digit only makes it larger: out of range.
    constexpr uint64_t CAP = uint64_t(1) << 40;
    uint64_t magnitude = 0;
    for (size_t j = i; j < end; ++j) {
        if (text[j] < '0' || text[j] > '9') {
            notANumber();
        }
        magnitude = magnitude > CAP ? magnitude : magnitude * 10 + uint64_t(text[j] - '0');
    }
    const int64_t value = negative ? -int64_t(magnitude) : int64_t(magnitude);
    if (value < lowest || value > highest) {
        outOfRange(std::to_string(lowest) + " to " + std::to_string(highest));
    }
    return int32_t(value);
}

constexpr int64_t INT32_LOWEST = -2147483648LL;
constexpr int64_t INT32_HIGHEST = 2147483647LL;

} // namespace

EngineCommandLine parseEngineCommandLine(int argc, const char* const* argv, bool dpiAwareByDefault)
{
    EngineCommandLine line;
    line.hasArguments = argc > 1;
    line.dpiAware = dpiAwareByDefault;
    if (argc > 1) {
        line.port = parseArgument(argv[1], 1, "server port", 1, 65535);
    }
    if (argc >= 8 && std::strcmp(argv[2], "--render") == 0) {
        line.renderMode = true;
        line.clientId = parseArgument(argv[3], 3, "client id", INT32_LOWEST, INT32_HIGHEST);
        line.sampleRate = parseArgument(argv[4], 4, "sample rate", 1, 1000000);
        line.blockSize = parseArgument(argv[5], 5, "block size", 1, 65536);
        line.nonNativePluginHost = pathArgument(argv[6], 6, "non-native plug-in host path");
        line.nativePluginHost = pathArgument(argv[7], 7, "native plug-in host path");
        return line;
    }
    if (argc > 2) {
        line.clientId = parseArgument(argv[2], 2, "client id", INT32_LOWEST, INT32_HIGHEST);
    }
    if (argc > 3) {
        line.dpiAware = std::strcmp(argv[3], "dpi-aware") == 0;
    }
    return line;
}

} // namespace tmo::core
