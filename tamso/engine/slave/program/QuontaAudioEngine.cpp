// QuontaAudioEngine: the audio engine program, started by the user interface.
//
// `main` prepares the process, reads the command line, opens the MIDI
// connection, registers the schema, starts the "Object Manager" thread and
// the first protocol connection (the engine configuration, or in render mode
// the project), then runs the main thread's loop until the engine is shut
// down. Everything else happens later on the "Object Manager" thread.

#include <cstdlib>
#include <ctime>
#include <memory>
#include <algorithm>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <xmmintrin.h>

#include <llvm/Support/ManagedStatic.h>

#include "DpiGuard.h"
#include "RegisterSchemaModules.h"
#include "base/core/HeapPolicy.h"
#include "base/core/Assertions.h"
#include "base/core/CrashDump.h"
#include "base/core/Exception.h"
#include "base/core/NameKeeper.h"
#include "base/core/OutputStream.h"
#include "base/core/ProcessorCount.h"
#include "base/core/SmallObjectPools.h"
#include "base/core/Socket.h"
#include "base/core/StringBuilder.h"
#include "base/core/System.h"
#include "base/core/Thread.h"
#include "engine/core/IoDevice.h"
#include "engine/media/MediaManager.h"
#include "engine/vector/InstructionSet.h"
#include "midiserver/JackMidiApi.h"
#include "midiserver/MidiProvider.h"
#include "modrix/core/EventDrivenThread.h"
#include "modrix/core/Model.h"
#include "plugin/PluginAudioThreadContextManager.h"
#include "plugin/PluginHost.h"
#include "plugin/window/X11PluginWindow.h"
#include "tmo/plugin/PluginManager.h"
#include "tmo/startup/EngineCommandLine.h"
#include "tmo/configuration/EngineDocumentClient.h"
#include "tmo/engine/EngineObject.h"
#include "tmo/startup/EngineProcess.h"
#include "tmo/recording/SampleBackgroundWriter.h"
#include "tmo/analysis/SpectrumWindows.h"
#include "tmo/configuration/EngineConfigurationClient.h"
#include "tmo/engine_configuration/TamsoEngineConfigurationModule.h"
#include "dsp/WindowTables.h"
#include "zinth/JitCompileContext.h"
#include "zinth/JitPoolCompiler.h"
#include "zinth/RuntimeSymbols.h"

namespace {

using base::core::SmartPtr;
using base::core::String;
using base::core::StringBuilder;
using base::core::System;

// The "Object Manager" thread's tick: both object managers' periodic work.
constexpr double OBJECT_MANAGER_TICK_SECONDS = 0.015;

void printError(const char* prefix, const String& message)
{
    StringBuilder line;
    line << prefix << message;
    System::err()->println(line);
}

// Round to nearest, flush-to-zero, denormals-are-zero, every exception masked.
void setFloatingPointMode()
{
    _mm_setcsr(_mm_getcsr() & ~unsigned(_MM_ROUND_MASK));
    _mm_setcsr(0x9FC0);
}

} // namespace

int main(int argc, char** argv)
{
    // Before any thread starts: the plug-in audio contexts' block and the
    // semaphores announced to the user interface keep their names while the
    // engine runs (a plug-in host started late opens the block), and lose
    // them when it ends, killed too.
    base::core::NameKeeper::start();
    base::core::setProcessLabel(String("QUONTA_ENGINE"));
    std::srand(unsigned(std::time(nullptr)));
    base::core::installCrashDumpFilter();
    // The engine's threads inherit the higher priority; without the right to
    // raise it the engine runs as it is.
    (void)::setpriority(PRIO_PROCESS, 0, -10);
    setFloatingPointMode();
    // Projects and messages are read as trees and released whole: their
    // pages stay with the process for the next load.
    base::core::keepHeapForReuse();
    base::core::initSmallObjectPools(16384, 16384, 16384, 16384, 16384, 1024);

    SmartPtr<base::core::Socket> midiSocket;
    SmartPtr<MidiProvider> provider;
    SmartPtr<modrix::core::Model> model;
    std::unique_ptr<modrix::core::EventDrivenThread> objectManager;
    SmartPtr<modrix::client::Client> client;
    SmartPtr<plugin::PluginHost> pluginHost;
    // Once client threads run, only `main`'s own end may run static
    // destructors: a failure then ends the process at once.
    bool threadsRunning = false;
    try {
        zinth::initializeAssertionLogging();
        zinth::initializeLlvm();
        // DSP-language atoms compile through the process's JIT pool, made on
        // the first compile.
        tmo::common_atoms::setZinthCompilerFactory(&zinth::makeJitPoolCompiler);
        engine::logDetectedInstructionSet();
        // Spectrum analysers read the windows (set 0) of the process's tables.
        tmo::core::setSpectrumWindowSource(
            [](uint32_t type, int32_t n) { return dsp::WindowTables::get(0, type, n); });

        const tmo::core::EngineCommandLine line =
            tmo::core::parseEngineCommandLine(argc, argv, supportsDpiAware());
        // The command line names no host: the server runs on this machine.
        const String host;
        int32_t port = line.port;

        if (!line.renderMode) {
            try {
                midiSocket = base::core::Socket::connect(host, port);
            } catch (const base::core::IOException& exception) {
                if (line.hasArguments) {
                    printError("Exception thrown creating MIDI socket: ", exception.getMessage());
                    return 1;
                }
                // Started by hand without arguments: the server may have
                // moved to the next port.
                port += 1;
                midiSocket = base::core::Socket::connect(host, port);
            }
            if (line.clientId == -1) {
                midiSocket->requestService(String("ControlSurfaceService"), String("ControlSurfaceService"));
            } else {
                midiSocket->requestServiceById(line.clientId);
            }
            provider = new MidiProvider(midiSocket.get());
            provider->start();
        }
        tmo::core::setServerAddress(host, port);

        model = new modrix::core::Model();
        System::out()->println("Registering modules...");
        // The configuration's module first: it brings core and preferences.
        tmo::engine_configuration::TamsoEngineConfigurationModule::ensureRegistered(*model);
        quonta::schema::registerSchemaModules(*model);
        tmo::core::engineModel.store(model.get());

        // One plug-in audio context per processor, the most audio threads
        // the engine runs at once.
        static const int32_t processorCount = int32_t(base::core::availableProcessorCount());
        plugin::PluginAudioThreadContextManager::initServer(processorCount);

        // The engine and its document reach the plug-in hosts through the
        // manager from their first event on.
        tmo::core::PluginManager::getInstance();

        objectManager = std::make_unique<modrix::core::EventDrivenThread>(
            String("Object Manager"), false, base::core::Thread::ThreadPriority::Highest);
        objectManager->setTickPeriod(OBJECT_MANAGER_TICK_SECONDS);
        // Its first work: naming itself for the engine objects' thread checks.
        objectManager->post(new base::core::LambdaRunnable([] {
            tmo::core::objectManagerThreadId.store(uint32_t(::syscall(SYS_gettid)), std::memory_order_release);
        }));
        tmo::core::objectManagerThread.store(objectManager.get());

        StringBuilder connecting;
        connecting << "Connecting to server " << host << ":" << port;
        System::out()->println(connecting);

        if (line.renderMode) {
            client = tmo::core::EngineDocumentClient::connectForRender(
                host, port, model.get(), line.clientId, line.sampleRate, line.blockSize, line.nonNativePluginHost,
                line.nativePluginHost, objectManager.get());
        } else {
            client = tmo::engine_configuration::EngineConfigurationClient::connect(host, port, model.get(),
                                                                                   objectManager.get());
        }
        // The main thread runs the in-process plug-in host's loop. Its work
        // may hold what the audio thread waits for, so the host switches the
        // watchdog off meanwhile. It exists before the client starts: a login
        // refused or a connection lost at once quits its loop, and a quit
        // with no host to reach would leave the process running for ever.
        pluginHost = new plugin::PluginHost(supportsDpiAware() && line.dpiAware);
        pluginHost->setWatchdogHooks([] { engine::audioThreadWatchdogEnabled.store(false); },
                                     [] { engine::audioThreadWatchdogEnabled.store(true); });
        // Editors of in-process plug-ins open in X11 windows whose events the
        // host's loop reads.
        pluginHost->setWindowFactory(plugin::window::x11WindowFactory());
        threadsRunning = true;
        client->start();
        objectManager->start();

        pluginHost->runMessageLoop();

        // Shutdown, in order. The client goes once the "Object Manager"
        // thread has ended, which still ticks its object manager until then;
        // the host object outlives the threads that may still be returning
        // from waiting for its loop's end.
        pluginHost->unloadAllPlugins();
        client->joinThreadsAndShutdown();
        objectManager->quit();
        tmo::core::objectManagerThread.store(nullptr);
        client = nullptr;
        objectManager.reset();
        // Files still being written get their Close (and its report to the
        // media thread) for a bounded time; the writer thread is never joined.
        tmo::core::SampleBackgroundWriter::drainPendingTasks(5000);
        // The engine is gone with the client: the media thread stops now,
        // not while the static state it uses is torn down at exit.
        engine::MediaQueue::instance().shutdown();
        pluginHost = nullptr;
    } catch (const base::core::Exception& exception) {
        printError("Exception thrown creating client: ", exception.getMessage());
        if (threadsRunning) {
            tmo::core::endProcess(1);
        }
        return 1;
    } catch (const base::core::AssertionFailedException& exception) {
        printError("Assertion failed: ", exception.getMessage());
        if (threadsRunning) {
            tmo::core::endProcess(1);
        }
        return 1;
    }
    tmo::core::engineModel.store(nullptr);
    model = nullptr;
    if (provider) {
        provider->shutdown();
        provider = nullptr;
        MidiSystem::jackMidiApi().close();
    }
    midiSocket = nullptr;
    plugin::PluginAudioThreadContextManager::release();
    llvm::llvm_shutdown();
    return tmo::core::processExitCode();
}
