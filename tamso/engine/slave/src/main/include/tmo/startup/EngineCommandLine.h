#pragma once

// The engine program's command line, as the user interface starts it.
//
//   normal mode: <port> [<client id> [dpi-aware]]
//   render mode: <port> --render <client id> <sample rate> <block size>
//                <non-native plug-in host> <native plug-in host>
//
// Render mode needs all seven arguments; with fewer, "--render" is read as a
// client id and fails. Arguments past the ones listed are ignored.

#include <cstdint>

#include "base/core/String.h"

namespace tmo::core {

struct EngineCommandLine {
    static constexpr int32_t DEFAULT_PORT = 1234;

    // Whether any argument was given (without any, the MIDI connection may
    // move on to the next port).
    bool hasArguments = false;
    int32_t port = DEFAULT_PORT;
    // -1: the user interface's own controller-surface service.
    int32_t clientId = -1;
    bool renderMode = false;
    // Normal mode: the DPI awareness asked for.
    bool dpiAware = false;
    // Render mode.
    int32_t sampleRate = 0;
    int32_t blockSize = 0;
    base::core::String nonNativePluginHost;
    base::core::String nativePluginHost;
};

// Any thread. `dpiAwareByDefault` is the answer when the third argument is
// absent. Numbers are decimal (surrounding white space and a leading '-'
// accepted); a bad one throws base::core::NumberFormatException.
EngineCommandLine parseEngineCommandLine(int argc, const char* const* argv, bool dpiAwareByDefault);

} // namespace tmo::core
