#pragma once

// The entry of QuontaPluginHost-X64-SSE41: its modes, their command lines
// and exit codes. Host mode serves one engine (RemotePluginHostProxyHandler);
// metadata serves the user interface's scans; the preset-discovery modes list
// and scan a maker's library; the test modes run the self-test (SelfTest.h);
// check-dpi-aware asks one plug-in.

#include <cstdint>
#include <optional>
#include <vector>

#include "base/core/String.h"

namespace pluginhost {

// The settings of host mode, read from its 12 or 13 arguments.
struct HostSettings {
    base::core::String hostGroupId;
    std::int32_t sampleRate = 0;
    std::int32_t blockSize = 0;
    base::core::String pipeId;
    std::int32_t audioContextCount = 0;
    bool dpiAware = false;
    std::int32_t audioDeviceType = 0;
    base::core::String deviceIdentifier;
    base::core::String deviceName;
    base::core::String sharedMemoryName;
    bool trace = false;
    bool debug = false;
};

// arguments[0] is the program, [1] "host". Throws NumberFormatException for a
// number that is none. The count must have been checked.
HostSettings parseHostSettings(const std::vector<base::core::String>& arguments);

// The program entry. Host mode and early argument errors end the process
// themselves; the other modes return their exit code.
int pluginHostMain(int argc, char** argv);

void printUsage();

// The plug-in API type a file name suggests (1 VST 3, 0 VST 2, 2 CLAP), or
// none. Only the last path component counts; one starting with "." gives none.
// ".so" stands for VST 2 here, as ".dll" does.
std::optional<std::int32_t> pluginApiForFileName(const base::core::String& path);

// Throws IOException "Could not determine the current working directory".
base::core::String currentWorkingDirectory();

// The exit code of a mode whose result is a count: at most 255, since the
// system keeps only the low 8 bits and 256 failures would read as success.
int exitCodeForCount(std::int32_t count);

// check-dpi-aware: 1 the plug-in scales its editor, 0 not, -1, -2 or -3 on failure.
int checkDpiAware(bool isVst3, const base::core::String& path, const base::core::String& pluginId);

// Ends the process at once with the code.
[[noreturn]] void terminateProcess(int exitCode);

} // namespace pluginhost
