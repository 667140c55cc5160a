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

// A decimal number in the base library's form (blanks around it, each '-'
// before the digits turning the sign), checked against [lowest, highest]
// instead of wrapping round to a value nobody gave.
int32_t parseArgument(const char* text, int position, const char* name, int64_t lowest, int64_t highest)
{
    const std::string where = std::string(name) + ", argument " + std::to_string(position);
    // Not a number: the base library's own text, then which argument it was.
    auto notANumber = [&] {
        const std::string message = std::string("Invalid number: ") + text + " (" + where + ")";
        throw EngineArgumentException(String(text), String(message.c_str()));
    };
    auto outOfRange = [&](const std::string& range) {
        const std::string message = std::string("Invalid ") + name + " " + text + " (argument " +
                                    std::to_string(position) + "): must be " + range;
        throw EngineArgumentException(String(text), String(message.c_str()));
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
        line.nonNativePluginHost = String(argv[6]);
        line.nativePluginHost = String(argv[7]);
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
