#pragma once

// RemotePluginHostProxyHandler: the plug-in host program's side of its one
// engine in host mode.
//
// Aims: requests are read on a thread of their own and run on the host core's
// main thread in arrival order; replies and notification batches leave from
// the main thread only (the one writer of the main pipe, so no lock); audio
// never passes the main pipe: each engine audio context has a host audio
// thread with its own worker pipe pair, working on the shared memory.
// A dead engine (a failed read or write on the main pipe) ends the process
// with exit code 1; a shutdown request ends it with 0.
// Life cycle: construct (opens the shared memory, connects the main pair,
// starts the reader) -> serve -> shutdown or the engine's death -> process end.
// Never released before the process ends.

#include <atomic>
#include <cstdint>
#include <vector>

#include "base/core/NamedPipe.h"
#include "base/core/Semaphore.h"
#include "base/core/SmartPtr.h"
#include "base/core/String.h"
#include "base/core/Thread.h"
#include "plugin/PluginHost.h"
#include "plugin/PluginHostRequest.h"

namespace pluginhost {

class RemotePluginAudioThread;

class RemotePluginHostProxyHandler : public plugin::PluginHostProxyHandler {
public:
    // The reader waits this long for the shutdown it queued.
    static constexpr std::int64_t SHUTDOWN_WAIT_MS = 10000;

    // Host main thread. Throws IOException when the shared memory cannot be
    // opened or the main pipe pair cannot be connected.
    RemotePluginHostProxyHandler(plugin::PluginHost& host, const base::core::String& pipeId,
                                 std::int32_t audioContextCount, const base::core::String& sharedMemoryName);
    ~RemotePluginHostProxyHandler() override;

    // Host main thread; a failed write ends the process (exit code 1).
    void sendReply(plugin::PluginHostRequest& request, plugin::PluginHostReply& reply) override;
    void sendVoidReply(plugin::PluginHostRequest& request) override;
    void sendErrorReply(plugin::PluginHostRequest& request, const base::core::String& message) override;
    void sendNotifications(plugin::PluginNotifications& batch) override;
    // Host main thread; never returns (exit code 0).
    void shutdown() override;
    // Host main thread. Starts the audio thread of that index (replacing one
    // that ended); an index outside the audio contexts is refused with a line
    // on standard error.
    void startAudioThread(std::int32_t audioThreadIndex) override;
    base::core::SmartPtr<plugin::PluginAudioContext> createPluginAudioContext(
        plugin::PluginInstance& instance, const plugin::PluginIOState& ioState) override;

    const base::core::String& getPipeId() const { return pipeId; }
    bool isStopping() const { return stopAudioThreads.load(); }

private:
    void readRequests();

    plugin::PluginHost& host;
    base::core::String pipeId;
    std::int32_t audioContextCount;
    base::core::SmartPtr<base::core::NamedPipe> mainPipe;
    std::vector<base::core::SmartPtr<RemotePluginAudioThread>> audioThreads;
    std::vector<plugin::PluginInstanceRegistry::Reader*> instanceReaders;
    std::atomic<bool> stopAudioThreads{false};
    base::core::SmartPtr<base::core::Thread> reader;
    std::atomic<bool> readerStop{false};
    base::core::Semaphore readerSemaphore{0};
};

// Prints "PluginHost: exiting with code " + code and ends the process at
// once (no static destructors, no exit handlers); -1 reaches the system as 255.
[[noreturn]] void exitWithCode(std::int32_t code);
// Prints "PluginHost: Client died: " + text, then exitWithCode(1).
[[noreturn]] void reportClientDied(const base::core::String& text);

} // namespace pluginhost
