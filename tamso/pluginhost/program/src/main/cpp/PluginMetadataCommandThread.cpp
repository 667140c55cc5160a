#include "pluginhost/PluginMetadataCommandThread.h"

#include <exception>
#include <vector>

#include "base/core/Exception.h"
#include "base/core/Socket.h"
#include "base/core/System.h"
#include "plugin/PluginApi.h"
#include "plugin/PluginMetadata.h"
#include "plugin/PluginText.h"
#include "plugin/WireFormat.h"
#include "pluginhost/MetadataSender.h"
#include "pluginhost/PluginHostMain.h"

using namespace base::core;
using plugin::joinText;

namespace pluginhost {

PluginMetadataCommandThread::PluginMetadataCommandThread(plugin::PluginHost& host, InputStream& in, OutputStream& out)
    : Thread(String("Unnamed thread"), ThreadPriority::Normal), host(&host), in(in), out(out)
{
}

void PluginMetadataCommandThread::queueQuit()
{
    SmartPtr<plugin::PluginHost> target = host;
    host->asyncExecFunction([target] { target->quit(); });
}

void PluginMetadataCommandThread::serveCommands()
{
    bool ended = false;
    while (!ended) {
        const std::uint8_t command = in.readByte();
        switch (command) {
        case PLUGIN_METADATA: {
            const std::int32_t apiType = in.readByte();
            plugin::getPluginApi(apiType); // an unknown type ends the service
            const String path = in.readString();
            SmartPtr<PluginMetadataCommandThread> self(this);
            host->asyncExecFunction([self, apiType, path] { self->scanPluginMetadata(apiType, path); });
            break;
        }
        case PRESET_CATALOGUE:
            sendPresetCatalogue(in.readString());
            break;
        case PRESET_FILE_METADATA: {
            const String presetPath = in.readString();
            const String libraryPath = in.readString();
            const String fileTypeId = in.readString();
            sendPresetFileMetadata(presetPath, libraryPath, fileTypeId);
            break;
        }
        case END:
            queueQuit();
            ended = true;
            break;
        default:
            System::err()->println(joinText("PluginHost: Unrecognized command ", static_cast<int>(command)));
            break;
        }
    }
}

void PluginMetadataCommandThread::run()
{
    try {
        serveCommands();
    } catch (const Exception& e) {
        System::err()->println(joinText("Plugin host metadata command reader error: ", e.getMessage()));
        terminateProcess(1);
    }
    System::out()->println("PluginHost: Finished processing metadata commands");
    queueQuit();
}

SmartPtr<PresetDiscoveryDynamicLibrary> PluginMetadataCommandThread::getPresetDiscoveryLibrary(const String& path)
{
    for (const SmartPtr<LoadedPresetDiscoveryLibrary>& entry : loaded) {
        if (entry->path == path) {
            return entry->library;
        }
    }
    SmartPtr<PresetDiscoveryDynamicLibrary> library(new PresetDiscoveryDynamicLibrary());
    library->load(path);
    loaded.emplace_back(new LoadedPresetDiscoveryLibrary(path, library.get()));
    return library;
}

void PluginMetadataCommandThread::writeError(std::int32_t kind, const String& message)
{
    out.writeByte(FAILURE);
    out.writeInt32(kind);
    out.writeString(message);
    out.flush();
}

void PluginMetadataCommandThread::sendError(const String& message)
{
    System::err()->println(message);
    std::lock_guard<std::mutex> guard(outputLock);
    writeError(0, message);
}

void PluginMetadataCommandThread::sendPresetCatalogue(const String& path)
{
    SmartPtr<PresetDiscoveryDynamicLibrary> library;
    try {
        library = getPresetDiscoveryLibrary(path);
    } catch (const Exception& e) {
        sendError(joinText("Could not open Preset Discovery library ", path, ": ", e.getMessage()));
        return;
    }
    std::lock_guard<std::mutex> guard(outputLock);
    out.writeByte(SUCCESS);
    library->writeFileTypes(out);
    out.flush();
}

void PluginMetadataCommandThread::sendPresetFileMetadata(const String& presetPath, const String& libraryPath,
                                                         const String& fileTypeId)
{
    SmartPtr<PresetDiscoveryDynamicLibrary> library;
    try {
        library = getPresetDiscoveryLibrary(libraryPath);
    } catch (const Exception& e) {
        sendError(joinText("Could not open Preset Discovery library ", libraryPath, ": ", e.getMessage()));
        return;
    }
    PresetDiscoveryDynamicLibrary::FileType* type = library->findFileType(fileTypeId);
    if (type == nullptr) {
        sendError(joinText("No preset file type found with id ", fileTypeId, " in ", libraryPath));
        return;
    }
    std::lock_guard<std::mutex> guard(outputLock);
    out.writeByte(SUCCESS);
    MetadataSender sender(presetPath, out);
    try {
        library->parsePresetFile(*type, presetPath, sender);
    } catch (const Exception& e) {
        // The library broke off the parse: the events so far stand, the
        // failure and the end of the file follow, so the client stays in
        // step. A broken connection fails again here and ends the service.
        sender.error(e.getMessage());
        sender.endFile();
    }
    out.flush();
}

void PluginMetadataCommandThread::scanPluginMetadata(std::int32_t apiType, const String& path)
{
    try {
        plugin::PluginApi& api = plugin::getPluginApi(apiType);
        System::out()->println(joinText("PluginHost: Reading ", api.getName(), " plugin metadata for ", path));
        SmartPtr<plugin::Plugin> plugin;
        std::vector<String> ids;
        bool several = false;
        try {
            plugin = host->getPlugin(apiType, path);
            several = plugin->listClassIds(ids);
        } catch (const plugin::PluginException& e) {
            System::err()->println(e.getMessage());
            std::lock_guard<std::mutex> guard(outputLock);
            writeError(e.getErrorKind(), e.getMessage());
            return;
        } catch (const Exception& e) {
            sendError(joinText("PluginHost: Could not list devices in ", path, ": ", e.getMessage()));
            return;
        }
        std::lock_guard<std::mutex> guard(outputLock);
        out.writeByte(SUCCESS);
        plugin::writeBool(out, several);
        for (const String& id : ids) {
            SmartPtr<plugin::PluginMetadata> metadata;
            String failure;
            try {
                metadata = plugin->getMetadata(id);
                // A format that knows no such class answers no record: the
                // item says so instead of writing nothing as a record.
                if (!metadata) {
                    failure = joinText("No plugin metadata for id ", id);
                }
            } catch (const Exception& e) {
                failure = e.getMessage();
            }
            if (metadata) {
                out.writeByte(ITEM);
                metadata->write(out);
            } else {
                System::err()->println(joinText("PluginHost: Error getting plugin metadata for ", id, ": ", failure));
                out.writeByte(FAILED_ITEM);
                out.writeString(id);
                out.writeString(failure);
            }
            out.flush();
        }
        out.writeByte(END_OF_ITEMS);
        out.flush();
        bool supported = false;
        {
            PresetDiscoveryDynamicLibrary view;
            try {
                view.attachToLoadedModule(plugin->getLibraryHandle());
                supported = true;
            } catch (const Exception&) {
            }
            plugin::writeBool(out, supported);
            if (supported) {
                System::out()->println(joinText("Detected Preset Discovery support in ", path));
                view.writeFileTypes(out);
            }
            out.flush();
        }
        host->releasePlugin(*plugin);
    } catch (const Exception& e) {
        // The connection failed under the answer: the command thread's next
        // read ends the service.
        System::err()->println(joinText("PluginHost: Could not send plugin metadata for ", path, ": ", e.getMessage()));
    }
}

int runMetadataService(std::int32_t port, std::int32_t serviceId, std::int32_t clientId)
{
    System::out()->println(joinText("PluginHost: Connecting to metadata service with id ", serviceId, " on port ",
                                    port, " using id ", clientId));
    SmartPtr<Socket> socket;
    try {
        socket = Socket::connectToLocalhost(port);
    } catch (const IOException& e) {
        System::err()->println(
            joinText("PluginHost: Could not open port ", port, " to medatadata service: ", e.getMessage()));
        return 1;
    }
    try {
        socket->requestServiceById(serviceId);
        socket->getOutputStream()->writeInt32(clientId);
        socket->getOutputStream()->flush();
    } catch (const IOException& e) {
        System::err()->println(joinText("PluginHost: Could not connect to metadata service: ", e.getMessage()));
        return 1;
    }
    System::out()->println("PluginHost: Metadata connection established");
    SmartPtr<plugin::PluginHost> host(new plugin::PluginHost(true));
    host->setupDummyAudio();
    SmartPtr<PluginMetadataCommandThread> thread(
        new PluginMetadataCommandThread(*host, *socket->getInputStream(), *socket->getOutputStream()));
    thread->start();
    host->runMessageLoop();
    System::out()->println("PluginHost: Metadata main thread shutdown");
    thread->join();
    thread = nullptr;
    host->unloadAllPlugins();
    host = nullptr;
    socket = nullptr;
    return 0;
}

} // namespace pluginhost
