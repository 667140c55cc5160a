// The engine program's command line as the user interface (or a person)
// gives it: the input's lines are the arguments after the program's name.
// A line that is refused throws the argument exception; one that is taken
// gives values inside their ranges.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "tmo/startup/EngineCommandLine.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::vector<std::string> arguments{"QuontaAudioEngine-X64-SSE41"};
    std::string current;
    for (std::size_t i = 0; i < size && arguments.size() < 10; ++i) {
        if (data[i] == '\n') {
            arguments.push_back(current);
            current.clear();
        } else if (data[i] != 0) {
            current.push_back(char(data[i]));
        }
    }
    if (!current.empty() && arguments.size() < 10) {
        arguments.push_back(current);
    }
    std::vector<const char*> argv;
    for (const std::string& argument : arguments) {
        argv.push_back(argument.c_str());
    }
    tmo::core::EngineCommandLine line;
    try {
        line = tmo::core::parseEngineCommandLine(int(argv.size()), argv.data(), false);
    } catch (const tmo::core::EngineArgumentException& refused) {
        // One line naming the argument.
        if (refused.getMessage().toStdString().find('\n') != std::string::npos) {
            std::abort();
        }
        return 0;
    }
    if (line.port < 1 || line.port > 65535) {
        std::abort();
    }
    if (line.renderMode && (line.sampleRate < 1 || line.sampleRate > 1000000 || line.blockSize < 1 ||
                            line.blockSize > 65536)) {
        std::abort();
    }
    return 0;
}
