#include "pluginhost/RemotePluginHostProxyHandler.h"

#include <sys/prctl.h>
#include <unistd.h>
#include <xmmintrin.h>

#include <chrono>

#include "base/core/Exception.h"
#include "base/core/OutputStream.h"
#include "base/core/System.h"
#include "plugin/PluginAudioThreadContextManager.h"
#include "plugin/PluginHostFraming.h"
#include "plugin/PluginInstance.h"
#include "plugin/PluginText.h"
#include "pluginhost/WorkerCommands.h"

using namespace base::core;
using plugin::joinText;

namespace pluginhost {

// One host audio thread: the partner of one engine audio thread, serving the
// commands of its worker pipe pair against the shared audio contexts.
class RemotePluginAudioThread : public Thread, private WorkerTarget {
public:
    // reader: this index's registry reader, which outlives the thread.
    RemotePluginAudioThread(plugin::PluginHost& host, RemotePluginHostProxyHandler& handler, std::int32_t index,
                            std::int32_t contextCount, plugin::PluginInstanceRegistry::Reader& reader)
        : Thread(joinText("quonta-remote-pluginhost-", handler.getPipeId(), index), ThreadPriority::Audio),
          host(host), handler(handler), index(index), contextCount(contextCount), reader(reader)
    {
    }

    bool hasEnded() const { return ended.load(); }

    // How long this thread polls for the next command before sleeping in the read.
    static constexpr std::int64_t COMMAND_SPIN_NANOS = 30000;
    // How long after a block's due time it polls on before sleeping in the read.
    static constexpr std::int64_t AFTER_DUE_SPIN_NANOS = 60000;

protected:
    void run() override
    {
        const unsigned saved = _mm_getcsr();
        // Flush-to-zero, denormals-are-zero, every exception masked, round to nearest.
        _mm_setcsr((saved | 0x8040u | 0x1F80u) & ~0x6000u);
        try {
            SmartPtr<NamedPipe> pipe = NamedPipe::connect(
                plugin::pluginHostPipeName(handler.getPipeId(), joinText("worker", index)), nullptr, true, true);
            // The next command usually comes for the context served last: a
            // short spin on its count catches one sent back to back without
            // sleeping in the read. One that comes a block later is met by
            // sleeping until shortly before the block is due and polling from
            // then; a sleeper's timer is kept to the nanosecond (a thread
            // without real-time scheduling would otherwise wake up to 50 us late).
            ::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
            plugin::SignalSpin commandSpin(COMMAND_SPIN_NANOS);
            plugin::BlockClock blockClock;
            plugin::WakeLead wakeLead;
            const std::uint64_t tag = plugin::workerSignalTag(handler.getPipeId().toStdString(), index);
            plugin::PluginAudioSignals* signals = nullptr;
            std::int32_t signalsIndex = -1;
            std::uint32_t seen = 0;
            // Commands read from the pipe: the mirror of the next one names this number plus one.
            std::uint32_t read = 0;
            while (!handler.isStopping()) {
                if (signals != nullptr && waitForCommand(*pipe, *signals, seen, commandSpin, blockClock, wakeLead)) {
                    const std::uint32_t count = signals->commands.load(std::memory_order_acquire);
                    plugin::MirroredCommand mirrored;
                    if (tag != 0 && plugin::readMirroredCommand(*signals, count, mirrored) && mirrored.worker == tag &&
                        mirrored.onPipe == read + 1) {
                        // This command's stamp: the next one's comes only after the answer.
                        const std::int64_t sent = signals->commandSent.load(std::memory_order_relaxed);
                        if (!serveMirrored(*pipe, *signals, signalsIndex, count, mirrored)) {
                            break;
                        }
                        ++read;
                        seen = count;
                        blockClock.noteCommand(sent);
                        continue;
                    }
                    // The count moves just before the bytes leave: they follow by
                    // one system call, so wait for them briefly as well.
                    waitForBytes(*pipe->getInputStream());
                }
                std::int32_t contextIndex = -1;
                CountedCommand counted;
                if (serveWorkerCommand(*pipe->getInputStream(), *pipe->getOutputStream(), *this, &contextIndex,
                                       &counted) == WorkerCommandResult::end) {
                    break;
                }
                ++read;
                // The count as the command found it: read after the answer, it
                // may hold the next command already, and the spin would wait
                // past it for the one after.
                signals = plugin::PluginAudioThreadContextManager::getSignals(contextIndex);
                signalsIndex = contextIndex;
                if (signals != nullptr && counted.known) {
                    seen = counted.commands;
                    blockClock.noteCommand(counted.sent);
                }
            }
            try {
                pipe->getOutputStream()->close();
                pipe->getInputStream()->close();
            } catch (const IOException&) {
            }
        } catch (const IOException& e) {
            System::err()->println(joinText("Lost connection on audio thread: ", e.getMessage()));
        }
        _mm_setcsr(saved);
        ended.store(true);
    }

private:
    // True when the next command was seen counted (its bytes follow); false
    // when the read is to wait for it. A pipe that became readable while this
    // thread slept (an early block, the engine gone) is read at once.
    static bool waitForCommand(NamedPipe& pipe, plugin::PluginAudioSignals& signals, std::uint32_t seen,
                               plugin::SignalSpin& spin, const plugin::BlockClock& clock, plugin::WakeLead& lead)
    {
        if (spin.waitForChange(signals.commands, seen)) {
            return true;
        }
        const std::int64_t due = clock.nextDue();
        const std::int64_t now = plugin::signalClockNanos();
        if (due == 0 || now >= due + AFTER_DUE_SPIN_NANOS) {
            return false;
        }
        const std::int64_t wake = due - lead.get();
        if (wake > now) {
            if (pipe.waitForInput(wake - now)) {
                return false;
            }
            lead.noteLateness(plugin::signalClockNanos() - wake);
        }
        return spin.waitForChangeUntil(signals.commands, seen, due + AFTER_DUE_SPIN_NANOS);
    }

    // Serves the process command counted as `count` from its mirror, answers
    // it there (the engine goes on from here) and on the pipe (an engine
    // asleep in its read wakes on those bytes), then takes its bytes off the
    // pipe. Bytes that are not the mirrored command mean the pipe and the
    // mirror are out of step: they are not run, nothing more is served
    // (false), and the engine finds the pipe closed after the answer it had,
    // so no command is run twice or answered wrongly.
    bool serveMirrored(NamedPipe& pipe, plugin::PluginAudioSignals& signals, std::int32_t contextIndex,
                       std::uint32_t count, const plugin::MirroredCommand& mirrored)
    {
        WorkerCommand command;
        command.code = 2;
        command.index = contextIndex;
        command.instanceId = mirrored.instanceId;
        command.frames = mirrored.frames;
        command.inputActive = mirrored.inputActive;
        command.realtime = mirrored.realtime;
        const std::int32_t result = runWorkerCommand(command, *this);
        plugin::publishMirroredAnswer(signals, count, result);
        OutputStream& out = *pipe.getOutputStream();
        out.writeInt32(result);
        out.flush();
        if (!(readWorkerCommand(*pipe.getInputStream()) == command)) {
            System::err()->println(joinText("PluginHost: Audio thread ", index,
                                            " found a command on its pipe other than the one it served; it stops"));
            return false;
        }
        return true;
    }

    static void waitForBytes(InputStream& in)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::nanoseconds(COMMAND_SPIN_NANOS);
        while (in.available() == 0 && std::chrono::steady_clock::now() < deadline) {
            _mm_pause();
        }
    }

    plugin::PluginAudioContext* findAudioContext(std::int32_t instanceId, AudioCallGuard& guard) override
    {
        guard.enter(reader);
        plugin::PluginInstance* instance = host.getInstance(instanceId);
        if (instance == nullptr) {
            return nullptr;
        }
        guard.hold(*instance);
        return instance->getAudioContext();
    }
    std::int32_t getAudioContextCount() const override { return contextCount; }
    std::int32_t getBlockSize() const override { return host.getBlockSize(); }

    plugin::PluginHost& host;
    RemotePluginHostProxyHandler& handler;
    std::int32_t index;
    std::int32_t contextCount;
    plugin::PluginInstanceRegistry::Reader& reader;
    std::atomic<bool> ended{false};
};

void exitWithCode(std::int32_t code)
{
    System::out()->println(joinText("PluginHost: exiting with code ", code));
    System::out()->flush();
    System::err()->flush();
    ::_exit(code);
}

void reportClientDied(const String& text)
{
    System::out()->println(joinText("PluginHost: Client died: ", text));
    exitWithCode(1);
}

RemotePluginHostProxyHandler::RemotePluginHostProxyHandler(plugin::PluginHost& host, const String& pipeId,
                                                           std::int32_t audioContextCount,
                                                           const String& sharedMemoryName)
    : host(host), pipeId(pipeId), audioContextCount(audioContextCount)
{
    host.setHandler(this);
    audioThreads.resize(static_cast<std::size_t>(std::max(audioContextCount, 0)));
    // One per index: a thread replaces one of its index only once that ended.
    for (std::int32_t i = 0; i < audioContextCount; ++i) {
        instanceReaders.push_back(&host.addInstanceReader());
    }
    plugin::PluginAudioThreadContextManager::initClient(audioContextCount, sharedMemoryName);
    mainPipe = NamedPipe::connect(plugin::pluginHostPipeName(pipeId, "main"), nullptr, true, true);
    reader = new LambdaThread("request-reader", Thread::ThreadPriority::Normal, [this] { readRequests(); });
    reader->start();
}

RemotePluginHostProxyHandler::~RemotePluginHostProxyHandler() = default;

void RemotePluginHostProxyHandler::readRequests()
{
    try {
        while (!readerStop.load()) {
            SmartPtr<plugin::PluginHostRequest> request =
                plugin::readPluginHostRequest(this, *mainPipe->getInputStream());
            if (host.isTracing()) {
                System::out()->println(joinText("PluginHost: >>>> ", request->toString()));
            }
            request->asyncExec(host);
            if (request->getTypeId() == plugin::PluginHostRequest::SHUTDOWN) {
                readerStop.store(true);
                const std::int64_t deadline =
                    static_cast<std::int64_t>(System::currentTimeNanos(true)) + SHUTDOWN_WAIT_MS * 1000000;
                if (!readerSemaphore.acquireUntil(deadline)) {
                    System::err()->println("PluginHost: Did not shutdown cleanly within 2 seconds - exiting...");
                    exitWithCode(1);
                }
            }
        }
    } catch (const IOException& e) {
        reportClientDied(joinText("Error reading requests: ", e.getMessage()));
    }
    System::out()->println("PluginHost: Request reader thread finished");
}

void RemotePluginHostProxyHandler::sendReply(plugin::PluginHostRequest& request, plugin::PluginHostReply& reply)
{
    try {
        plugin::writeReplyMessage(*mainPipe->getOutputStream(), request.getRequestId(), reply);
    } catch (const IOException& e) {
        reportClientDied(joinText("Could not send reply to client: ", e.getMessage()));
    }
}

void RemotePluginHostProxyHandler::sendVoidReply(plugin::PluginHostRequest& request)
{
    try {
        plugin::writeVoidReplyMessage(*mainPipe->getOutputStream(), request.getRequestId());
    } catch (const IOException& e) {
        reportClientDied(joinText("Could not send void reply to client: ", e.getMessage()));
    }
}

void RemotePluginHostProxyHandler::sendErrorReply(plugin::PluginHostRequest& request, const String& message)
{
    System::out()->println(joinText("PluginHost: Sending error message: ", message));
    try {
        plugin::writeErrorReplyMessage(*mainPipe->getOutputStream(), request.getRequestId(), message);
    } catch (const IOException& e) {
        reportClientDied(joinText("Could not send error message to client: ", e.getMessage()));
    }
}

void RemotePluginHostProxyHandler::sendNotifications(plugin::PluginNotifications& batch)
{
    if (host.isTracing()) {
        System::out()->println(joinText("PluginHost: <<<< ", batch.toString()));
    }
    try {
        plugin::writeNotificationsMessage(*mainPipe->getOutputStream(), batch);
    } catch (const IOException& e) {
        reportClientDied(e.getMessage());
    }
}

void RemotePluginHostProxyHandler::shutdown()
{
    System::out()->println("PluginHost: Shutting down...");
    host.unloadAllPlugins();
    host.quit();
    System::out()->println("PluginHost: Shutting down request reader thread");
    readerStop.store(true);
    readerSemaphore.release();
    reader->join();
    try {
        mainPipe->getInputStream()->close();
    } catch (const IOException&) {
    }
    try {
        mainPipe->getOutputStream()->close();
    } catch (const IOException&) {
    }
    System::out()->println("PluginHost: Shutting down audio threads");
    stopAudioThreads.store(true);
    for (auto& thread : audioThreads) {
        if (thread) {
            thread->join();
        }
    }
    System::out()->println("PluginHost: Exiting due to shutdown");
    exitWithCode(0);
}

void RemotePluginHostProxyHandler::startAudioThread(std::int32_t audioThreadIndex)
{
    if (audioThreadIndex < 0 || audioThreadIndex >= audioContextCount) {
        System::err()->println(joinText("PluginHost: No audio context for audio thread ", audioThreadIndex));
        return;
    }
    System::out()->println(joinText("PluginHost: Starting new audio thread for processing plugin ", audioThreadIndex));
    auto& slot = audioThreads[static_cast<std::size_t>(audioThreadIndex)];
    if (slot && !slot->hasEnded()) {
        // Replacing it would wait for a thread that serves on: keep it.
        System::err()->println(joinText("PluginHost: Audio thread ", audioThreadIndex, " is still running"));
        return;
    }
    slot = new RemotePluginAudioThread(host, *this, audioThreadIndex, audioContextCount,
                                       *instanceReaders[static_cast<std::size_t>(audioThreadIndex)]);
    slot->start();
}

SmartPtr<plugin::PluginAudioContext> RemotePluginHostProxyHandler::createPluginAudioContext(
    plugin::PluginInstance& instance, const plugin::PluginIOState& ioState)
{
    return new plugin::DirectPluginAudioContext(false, host.getBlockSize(), ioState, &instance);
}

} // namespace pluginhost
