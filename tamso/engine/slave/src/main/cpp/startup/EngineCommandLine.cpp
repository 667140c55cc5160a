#include "tmo/startup/EngineCommandLine.h"

#include <cstring>

namespace tmo::core {

using base::core::String;

EngineCommandLine parseEngineCommandLine(int argc, const char* const* argv, bool dpiAwareByDefault)
{
    EngineCommandLine line;
    line.hasArguments = argc > 1;
    line.dpiAware = dpiAwareByDefault;
    if (argc > 1) {
        line.port = String(argv[1]).parseInt(10);
    }
    if (argc >= 8 && std::strcmp(argv[2], "--render") == 0) {
        line.renderMode = true;
        line.clientId = String(argv[3]).parseInt(10);
        line.sampleRate = String(argv[4]).parseInt(10);
        line.blockSize = String(argv[5]).parseInt(10);
        line.nonNativePluginHost = String(argv[6]);
        line.nativePluginHost = String(argv[7]);
        return line;
    }
    if (argc > 2) {
        line.clientId = String(argv[2]).parseInt(10);
    }
    if (argc > 3) {
        line.dpiAware = std::strcmp(argv[3], "dpi-aware") == 0;
    }
    return line;
}

} // namespace tmo::core
