#pragma once

// PluginMetadataCommandThread: the metadata service of the plug-in host
// program. Over one loopback connection the user interface asks for the
// plug-ins a library holds (answered on the host main thread, where plug-in
// libraries live), the catalogue of a preset-discovery library and the
// metadata of one preset file (answered on this thread, where
// preset-discovery libraries live).
//
// Invariants: every answer is written whole under one lock, so a client that
// sends before it has read the previous answer gets the answers one after
// the other, never interleaved. A preset-discovery library is loaded once per
// path text and kept until the thread object goes.
// Life cycle: construct -> start -> commands until the end command (the main
// loop is told to quit) or a read failure (the process ends with code 1).

#include <mutex>
#include <vector>

#include "base/core/InputStream.h"
#include "base/core/OutputStream.h"
#include "base/core/SmartPtr.h"
#include "base/core/String.h"
#include "base/core/Thread.h"
#include "plugin/PluginHost.h"
#include "pluginhost/PresetDiscoveryDynamicLibrary.h"

namespace pluginhost {

class PluginMetadataCommandThread : public base::core::Thread {
public:
    enum Command : std::uint8_t { PLUGIN_METADATA = 1, PRESET_CATALOGUE = 2, PRESET_FILE_METADATA = 3, END = 4 };
    enum Answer : std::uint8_t { SUCCESS = 0, FAILURE = 1, ITEM = 2, END_OF_ITEMS = 3, FAILED_ITEM = 4 };

    class LoadedPresetDiscoveryLibrary : public base::core::Object {
    public:
        LoadedPresetDiscoveryLibrary(const base::core::String& path, PresetDiscoveryDynamicLibrary* library)
            : path(path), library(library)
        {
        }
        base::core::String path;
        base::core::SmartPtr<PresetDiscoveryDynamicLibrary> library;
    };

    // The streams are the connection's (big-endian) and must outlive the thread.
    PluginMetadataCommandThread(plugin::PluginHost& host, base::core::InputStream& in, base::core::OutputStream& out);

    // The command loop until the end command; throws the failure of a read.
    void serveCommands();

    // serveCommands; a read failure prints "Plugin host metadata command
    // reader error: " + message and ends the process with code 1.
    void run() override;

    // This thread. The library loaded from exactly that path text, loading it
    // on first use. Throws what loading throws.
    base::core::SmartPtr<PresetDiscoveryDynamicLibrary> getPresetDiscoveryLibrary(const base::core::String& path);

    // Prints the message on System::err and answers it as a failure of kind 0.
    void sendError(const base::core::String& message);

    // Host main thread: command 1's answer for the API type and library path.
    void scanPluginMetadata(std::int32_t apiType, const base::core::String& path);

private:
    void sendPresetCatalogue(const base::core::String& path);
    void sendPresetFileMetadata(const base::core::String& presetPath, const base::core::String& libraryPath,
                                const base::core::String& fileTypeId);
    // Under the output lock.
    void writeError(std::int32_t kind, const base::core::String& message);
    void queueQuit();

    base::core::SmartPtr<plugin::PluginHost> host;
    base::core::InputStream& in;
    base::core::OutputStream& out;
    std::mutex outputLock;
    std::vector<base::core::SmartPtr<LoadedPresetDiscoveryLibrary>> loaded;
};

// The "metadata" mode after its argument count was checked: connects to the
// user interface's service and serves it. 0 after the end command, 1 when the
// connection could not be made.
int runMetadataService(std::int32_t port, std::int32_t serviceId, std::int32_t clientId);

} // namespace pluginhost
