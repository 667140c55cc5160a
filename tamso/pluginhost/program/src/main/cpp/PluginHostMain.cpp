#include "pluginhost/PluginHostMain.h"
#include "pluginhost/SelfTest.h"

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <exception>

#include "base/core/Assertions.h"
#include "base/core/Exception.h"
#include "base/core/LocalFileSystem.h"
#include "base/core/OutputStream.h"
#include "base/core/SmallObjectPools.h"
#include "base/core/System.h"
#include "plugin/PluginHost.h"
#include "plugin/PluginInstance.h"
#include "plugin/PluginText.h"
#include "plugin/window/X11PluginWindow.h"
#include "pluginhost/MessageDialog.h"
#include "pluginhost/PluginMetadataCommandThread.h"
#include "pluginhost/PresetDiscoveryListing.h"
#include "pluginhost/RemotePluginHostProxyHandler.h"

using namespace base::core;
using plugin::joinText;

namespace pluginhost {

namespace {

bool is(const String& word, const char* text)
{
    return word.compareTo(text) == 0;
}

[[noreturn]] void hostMode(const std::vector<String>& arguments)
{
    if (arguments.size() != 12 && arguments.size() != 13) {
        System::err()->println("Incorrect number of arguments to the host action");
        terminateProcess(-1);
    }
    HostSettings settings;
    try {
        settings = parseHostSettings(arguments);
    } catch (const Exception& e) {
        System::err()->println(joinText("PluginHost: Invalid argument to the host action: ", e.getMessage()));
        terminateProcess(-1);
    }
    if (settings.debug) {
        // Before any pipe opens: a developer attaches before the engine
        // hands over its first plug-in.
        pushAssertionHandler(interactiveAssertionHandler);
        showAttachDebuggerDialog();
    }
    try {
        SmartPtr<plugin::PluginHost> host(new plugin::PluginHost(settings.dpiAware));
        host->applyRealtime(true);
        host->setSampleRate(settings.sampleRate);
        host->setBlockSize(settings.blockSize);
        host->setAudioDevice(settings.audioDeviceType, settings.deviceIdentifier, settings.deviceName);
        host->setTracing(settings.trace);
        host->setWindowFactory(plugin::window::x11WindowFactory());
        SmartPtr<RemotePluginHostProxyHandler> handler;
        try {
            handler = new RemotePluginHostProxyHandler(*host, settings.pipeId, settings.audioContextCount,
                                                       settings.sharedMemoryName);
        } catch (const Exception& e) {
            System::err()->println(joinText("PluginHost: Could not connect to the engine: ", e.getMessage()));
            terminateProcess(-1);
        }
        host->runMessageLoop();
        host->unloadAllPlugins();
    } catch (const Exception& e) {
        System::err()->println(joinText("PluginHost: ", e.getMessage()));
        terminateProcess(-1);
    } catch (...) {
        terminateProcess(-1);
    }
    terminateProcess(0);
}

} // namespace

void terminateProcess(int exitCode)
{
    System::out()->flush();
    System::err()->flush();
    ::_exit(exitCode);
}

void printUsage()
{
    OutputStream* out = System::out();
    out->println("");
    out->println("Usage:");
    out->println("  plugin-host <action> <vstpath>");
    out->println("");
    out->println("  <action>  is one of test|test-local|host|metadata|preset-discovery-list|preset-discovery-scan");
    out->println("");
    out->println("Examples:");
    out->println("  plugin-host metadata port service-id id");
    out->println("");
}

HostSettings parseHostSettings(const std::vector<String>& a)
{
    HostSettings s;
    s.hostGroupId = a[2];
    s.sampleRate = a[3].parseInt();
    s.blockSize = a[4].parseInt();
    s.pipeId = a[5];
    s.audioContextCount = a[6].parseInt();
    s.dpiAware = is(a[7], "dpi-aware");
    s.audioDeviceType = a[8].parseInt();
    s.deviceIdentifier = a[9];
    s.deviceName = a[10];
    s.sharedMemoryName = a[11];
    if (a.size() > 12) {
        s.trace = a[12].contains(String("trace"));
        s.debug = a[12].contains(String("debug"));
    }
    return s;
}

std::optional<std::int32_t> pluginApiForFileName(const String& path)
{
    int start = 0;
    for (int i = 0; i < path.length(); ++i) {
        if (path[i] == U'/') {
            start = i + 1;
        }
    }
    const String name = path.substring(start);
    if (name.isEmpty() || name[0] == U'.') {
        return std::nullopt;
    }
    if (name.endsWith(String(".vst3"))) {
        return 1;
    }
    if (name.endsWith(String(".vst"))) {
        return 0;
    }
    if (name.endsWith(String(".clap"))) {
        return 2;
    }
    if (name.endsWith(String(".so")) || name.endsWith(String(".dll"))) {
        return 0;
    }
    return std::nullopt;
}

String currentWorkingDirectory()
{
    char buffer[PATH_MAX];
    if (::getcwd(buffer, sizeof buffer) == nullptr) {
        throw IOException(String("Could not determine the current working directory"));
    }
    return String(buffer);
}

int exitCodeForCount(std::int32_t count)
{
    return count < 0 ? count : std::min(count, 255);
}

int checkDpiAware(bool isVst3, const String& path, const String& pluginId)
{
    try {
        System::out()->println(
            joinText("Checking if ", path, " is DPI aware for device with id ", pluginId, "..."));
        SmartPtr<plugin::PluginHost> host(new plugin::PluginHost(true));
        host->setupDummyAudio();
        SmartPtr<plugin::PluginInstance> instance = host->createPluginInstance(1, isVst3 ? 1 : 0, path, pluginId);
        const int result = instance->supportsDpiScaling() ? 1 : 0;
        host->destroyPluginInstance(*instance);
        host->unloadAllPlugins();
        return result;
    } catch (const Exception& e) {
        System::out()->println(joinText("Exception thrown checking DPI Aware: ", e.getMessage()));
        return -1;
    } catch (const std::exception& e) {
        System::out()->println(joinText("C++ exception thrown checking DPI Aware: ", e.what()));
        return -3;
    } catch (...) {
        System::out()->println("Unknown exception thrown.");
        return -2;
    }
}

int pluginHostMain(int argc, char** argv)
{
    setProcessLabel(String("QUONTA_PLUGIN_HOST"));
    std::srand(static_cast<unsigned>(std::time(nullptr)));
    initSmallObjectPools(4096, 4096, 64, 64, 64, 64);
    std::vector<String> arguments;
    for (int i = 0; i < argc; ++i) {
        arguments.emplace_back(argv[i]);
    }
    if (arguments.size() < 3) {
        printUsage();
        return -1;
    }
    const String& mode = arguments[1];
    if (is(mode, "host")) {
        hostMode(arguments);
    }
    if (is(mode, "metadata")) {
        if (arguments.size() != 5) {
            System::err()->println(joinText("PluginHost: Expecting 3 arguments to the metadata action but got ",
                                            static_cast<int>(arguments.size()) - 2));
            terminateProcess(-1);
        }
        std::int32_t numbers[3] = {};
        try {
            for (int i = 0; i < 3; ++i) {
                numbers[i] = arguments[2 + i].parseInt();
            }
        } catch (const Exception& e) {
            System::err()->println(joinText("PluginHost: Invalid argument to the metadata action: ", e.getMessage()));
            terminateProcess(-1);
        }
        return runMetadataService(numbers[0], numbers[1], numbers[2]);
    }
    const String nativePath = arguments.back();
    const String path = LocalFileSystem::fromNativePath(nativePath);
    if (!LocalFileSystem::getInstance()->exists(path)) {
        System::out()->println("Error: file does not exists.");
        printUsage();
        return -1;
    }
    if (is(mode, "check-dpi-aware")) {
        terminateProcess(checkDpiAware(nativePath.endsWith(String("vst3")), nativePath, arguments[2]));
    }
    if (is(mode, "preset-discovery-list") || is(mode, "preset-discovery-scan")) {
        return exitCodeForCount(runPresetDiscoveryListing(nativePath, is(mode, "preset-discovery-scan")));
    }
    if (is(mode, "test")) {
        SandboxedTestProxyProvider provider(ownProgramPath(arguments[0]));
        return exitCodeForCount(runSelfTest(provider, path));
    }
    if (is(mode, "test-local")) {
        LocalTestProxyProvider provider;
        return exitCodeForCount(runSelfTest(provider, path));
    }
    printUsage();
    terminateProcess(-1);
}

} // namespace pluginhost
