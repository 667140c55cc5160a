#pragma once

// An engine stand-in for plug-in host tests and benchmarks: it makes the
// shared audio memory and the server pipes, starts the host program from a
// long-lived thread of its own (the child dies with the thread that started
// it), speaks the main pipe through the engine's RemotePluginHostProxy and
// drives the worker pipes with raw commands. When the child ends before it
// connected, the thread closes the server pipes, so no wait hangs.

#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "base/core/ChildProcess.h"
#include "base/core/NamedPipe.h"
#include "base/core/NamedServerPipe.h"
#include "base/core/Semaphore.h"
#include "base/core/SmartPtr.h"
#include "base/core/Thread.h"
#include "plugin/PluginAudioThreadContextManager.h"
#include "plugin/PluginHost.h"
#include "plugin/PluginHostRequests.h"
#include "plugin/RemotePluginHostProxy.h"
#include "PluginHostTestSupport.h"

namespace plugintest {

class EngineStandIn {
public:
    // contexts: shared audio contexts; options: the 13th argument or empty.
    // The proxy is not given the process: the host's exit code is the host's
    // own (the stand-in kills it only when it is released still running).
    explicit EngineStandIn(std::int32_t contexts = 2, std::string options = std::string(),
                           std::string program = QUONTA_TEST_PLUGIN_HOST_PROGRAM, int blockSize = 64)
        : contexts(contexts)
    {
        static std::atomic<int> counter{0};
        pipeId = std::to_string(::getpid()) + "-" + std::to_string(counter++);
        plugin::PluginAudioThreadContextManager::initServer(contexts);
        mainServer = new base::core::NamedServerPipe(plugin::pluginHostPipeName(pipeId.c_str(), "main"), true, true);
        std::vector<base::core::String> args = {
            program.c_str(), "host", "group", "48000", std::to_string(blockSize).c_str(), pipeId.c_str(),
            std::to_string(contexts).c_str(),
            "not-dpi-aware", "1", "dummy", "dummy",
            plugin::PluginAudioThreadContextManager::getSharedMemory()->getName()};
        if (!options.empty()) {
            args.push_back(options.c_str());
        }
        child = new base::core::ChildProcess();
        watcher = new base::core::LambdaThread("host watcher", base::core::Thread::ThreadPriority::Normal, [this, args] {
            try {
                child->start(args);
                pid = child->getProcessId();
            } catch (const base::core::Exception&) {
            }
            started.release();
            exitCode = child->waitFor();
            exited = true;
            // The host is gone: nothing more can connect. Only waits still in
            // progress are ended; connections that exist end on their own.
            std::lock_guard<std::mutex> guard(serversLock);
            if (!mainConnected) {
                mainServer->close();
            }
            for (std::size_t i = 0; i < workerServers.size(); ++i) {
                if (i >= workerConnected.size() || !workerConnected[i]) {
                    workerServers[i]->close();
                }
            }
        });
        watcher->start();
        started.acquire();
        base::core::SmartPtr<base::core::NamedPipe> pipe = mainServer->waitForConnection(nullptr);
        {
            std::lock_guard<std::mutex> guard(serversLock);
            mainConnected = true;
        }
        mainPipe = pipe;
        replyHandler = new RecordingProxyHandler();
        proxy = new plugin::RemotePluginHostProxy(replyHandler.get(), pipe.get(), nullptr);
    }

    ~EngineStandIn()
    {
        // A host that ended is found dead by the proxy's reader first, so the
        // proxy need not close a pipe its reader is still reading.
        for (int i = 0; i < 500 && exited && !proxy->isDead(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        proxy->close();
        proxy = nullptr;
        if (!exited) {
            ::kill(pid, SIGKILL);
        }
        watcher->join();
        workers.clear();
        mainPipe = nullptr;
        plugin::PluginAudioThreadContextManager::release();
    }

    // Creates the worker pipe pair of an audio-thread index before the
    // creation request names it.
    void prepareWorker(std::int32_t index)
    {
        std::lock_guard<std::mutex> guard(serversLock);
        workerServers.push_back(new base::core::NamedServerPipe(
            plugin::pluginHostPipeName(pipeId.c_str(), ("worker" + std::to_string(index)).c_str()), true, true));
        workerIndexes.push_back(index);
    }

    // Waits for the host's audio thread of that index to connect.
    base::core::NamedPipe& worker(std::int32_t index)
    {
        for (std::size_t i = 0; i < workerIndexes.size(); ++i) {
            if (workerIndexes[i] == index) {
                if (workers.size() <= i) {
                    workers.resize(i + 1);
                }
                if (!workers[i]) {
                    workers[i] = workerServers[i]->waitForConnection(nullptr);
                    std::lock_guard<std::mutex> guard(serversLock);
                    workerConnected.resize(workerServers.size(), false);
                    workerConnected[i] = true;
                }
                return *workers[i];
            }
        }
        throw base::core::IOException(base::core::String("no such worker"));
    }

    // Sends the creation request with a worker index; the reply arrives on handler.
    void create(std::int32_t id, const char* pluginId, std::int32_t audioThreadIndex,
                plugin::PluginHostAsyncReplyHandler* handler, plugin::PluginHostProxyHandler* notifications = nullptr)
    {
        createPlugin(id, 200, QUONTA_TEST_PLUGIN_LIBRARY, pluginId, audioThreadIndex, handler, notifications);
    }

    // The same for a plug-in of any format at a path.
    void createPlugin(std::int32_t id, std::uint8_t apiType, const char* path, const char* pluginId,
                      std::int32_t audioThreadIndex, plugin::PluginHostAsyncReplyHandler* handler,
                      plugin::PluginHostProxyHandler* notifications = nullptr)
    {
        if (audioThreadIndex >= 0) {
            prepareWorker(audioThreadIndex);
        }
        base::core::SmartPtr<plugin::CreatePluginInstanceRequest> request(new plugin::CreatePluginInstanceRequest(
            replyHandler.get(), id, apiType, path, pluginId, "", audioThreadIndex,
            notifications != nullptr ? notifications : replyHandler.get()));
        proxy->send(request.get(), handler);
    }

    // The shared record areas of audio context k.
    std::uint8_t* context(std::int32_t k)
    {
        return plugin::PluginAudioThreadContextManager::getBaseAddress() +
               k * plugin::PluginAudioThreadContextManager::CONTEXT_SIZE;
    }

    // Raw worker commands.
    void start(std::int32_t index, std::int32_t id) { command(index, 0, index, id); }
    void stop(std::int32_t index, std::int32_t id) { command(index, 1, index, id); }
    void end(std::int32_t index)
    {
        base::core::OutputStream& out = *worker(index).getOutputStream();
        out.writeByte(3);
        out.flush();
    }
    std::int32_t process(std::int32_t index, std::int32_t id, std::int32_t frames)
    {
        base::core::NamedPipe& pipe = worker(index);
        base::core::OutputStream& out = *pipe.getOutputStream();
        writeProcessBytes(index, id, frames);
        plugin::PluginAudioSignals* signals = plugin::PluginAudioThreadContextManager::getSignals(index);
        const std::uint32_t answered = signals != nullptr ? signals->answers.load() : 0;
        countCommand(index);
        out.flush();
        if (signals != nullptr) {
            answerSpin.waitForChange(signals->answers, answered);
        }
        return pipe.getInputStream()->readInt32();
    }

    // The tag of worker `index`'s pipe in mirrored commands.
    std::uint64_t tagOf(std::int32_t index) const { return plugin::workerSignalTag(pipeId, index); }

    // A process command (input active, real time) mirrored and counted in
    // context `index` as for worker `index`'s pipe, without its bytes:
    // sendProcessBytes sends them. tag 0 means that pipe's own; onPipe 0 the
    // number its next command has there. Returns the command's count.
    std::uint32_t mirrorProcess(std::int32_t index, std::int32_t id, std::int32_t frames, std::uint64_t tag = 0,
                                std::uint32_t onPipe = 0)
    {
        plugin::MirroredCommand command;
        command.worker = tag != 0 ? tag : tagOf(index);
        command.onPipe = onPipe != 0 ? onPipe : sentOnPipe[index] + 1;
        command.instanceId = id;
        command.frames = frames;
        command.inputActive = true;
        command.realtime = true;
        return plugin::mirrorAndCountCommand(*plugin::PluginAudioThreadContextManager::getSignals(index), command,
                                             plugin::signalClockNanos());
    }
    void sendProcessBytes(std::int32_t index, std::int32_t id, std::int32_t frames)
    {
        writeProcessBytes(index, id, frames);
        worker(index).getOutputStream()->flush();
    }
    // A process command's bytes (input active, real time) on worker `index`'s
    // pipe, not flushed, counted among the pipe's commands.
    void writeProcessBytes(std::int32_t index, std::int32_t id, std::int32_t frames)
    {
        base::core::OutputStream& out = *worker(index).getOutputStream();
        out.writeByte(2);
        out.writeInt32(index);
        out.writeInt32(id);
        out.writeInt32(frames);
        out.writeByte(1);
        out.writeByte(1);
        ++sentOnPipe[index];
    }
    std::int32_t readAnswer(std::int32_t index) { return worker(index).getInputStream()->readInt32(); }

    // Channel c of audio context k.
    float* input(std::int32_t k, std::int32_t c) { return channel(k, c, 0); }
    float* output(std::int32_t k, std::int32_t c) { return channel(k, c, 524288); }

    // Ends the workers, sends the shutdown request and waits for the host.
    int shutdown()
    {
        for (std::int32_t index : workerIndexes) {
            try {
                end(index);
            } catch (const base::core::IOException&) {
            }
        }
        proxy->shutdown();
        return waitForExit();
    }

    int waitForExit()
    {
        watcher->join();
        return exitCode;
    }

    // Closes the engine's writing ends (the host reads the end of its requests
    // and commands); the reading ends stay with the threads that read them.
    void closePipes()
    {
        mainPipe->getOutputStream()->close();
        for (auto& worker : workers) {
            if (worker) {
                worker->getOutputStream()->close();
            }
        }
    }

    pid_t hostProcessId() const { return pid.load(); }

    std::int32_t contexts;
    std::string pipeId;
    base::core::SmartPtr<RecordingProxyHandler> replyHandler;
    base::core::SmartPtr<plugin::RemotePluginHostProxy> proxy;

private:
    float* channel(std::int32_t k, std::int32_t c, std::int64_t offset)
    {
        return reinterpret_cast<float*>(plugin::PluginAudioThreadContextManager::getBaseAddress() +
                                        k * plugin::PluginAudioThreadContextManager::CONTEXT_SIZE + offset + c * 4096);
    }

    void command(std::int32_t worker, std::uint8_t code, std::int32_t index, std::int32_t id)
    {
        base::core::OutputStream& out = *this->worker(worker).getOutputStream();
        out.writeByte(code);
        out.writeInt32(index);
        out.writeInt32(id);
        ++sentOnPipe[worker];
        countCommand(index);
        out.flush();
    }

    // As the engine counts its commands (before the bytes leave), so that the
    // host's audio thread sees them coming.
    static void countCommand(std::int32_t index)
    {
        if (plugin::PluginAudioSignals* signals = plugin::PluginAudioThreadContextManager::getSignals(index)) {
            signals->commandSent.store(plugin::signalClockNanos(), std::memory_order_relaxed);
            signals->commands.fetch_add(1);
        }
    }

    plugin::SignalSpin answerSpin{plugin::RemotePluginAudioContextProxy::ANSWER_SPIN_NANOS};
    base::core::SmartPtr<base::core::NamedServerPipe> mainServer;
    base::core::SmartPtr<base::core::NamedPipe> mainPipe;
    std::mutex serversLock;
    std::vector<base::core::SmartPtr<base::core::NamedServerPipe>> workerServers;
    std::vector<std::int32_t> workerIndexes;
    std::map<std::int32_t, std::uint32_t> sentOnPipe; // commands written on each worker's pipe
    std::vector<bool> workerConnected;
    bool mainConnected = false;
    std::vector<base::core::SmartPtr<base::core::NamedPipe>> workers;
    base::core::SmartPtr<base::core::ChildProcess> child;
    base::core::SmartPtr<base::core::Thread> watcher;
    base::core::Semaphore started{0};
    std::atomic<bool> exited{false};
    std::atomic<pid_t> pid{0};
    int exitCode = -1000;
};

} // namespace plugintest
