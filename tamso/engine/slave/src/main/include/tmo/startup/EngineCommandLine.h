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

#include "base/core/Exception.h"
#include "base/core/String.h"

namespace tmo::core {

// An argument the engine cannot use: the message names the argument, its
// text and what is wrong with it, in one line.
class EngineArgumentException : public base::core::NumberFormatException {
public:
    EngineArgumentException(const base::core::String& text, const base::core::String& message)
        : NumberFormatException(text), mMessage(message)
    {
    }
    base::core::String getMessage() const override { return mMessage; }
    BASE_CORE_EXCEPTION_CLONE(EngineArgumentException)

private:
    base::core::String mMessage;
};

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
// accepted); one that is not a number or lies outside its range (port 1 to
// 65535, client id a 32-bit number, sample rate 1 to 1,000,000, block size 1
// to 65536) throws EngineArgumentException.
EngineCommandLine parseEngineCommandLine(int argc, const char* const* argv, bool dpiAwareByDefault);

} // namespace tmo::core
