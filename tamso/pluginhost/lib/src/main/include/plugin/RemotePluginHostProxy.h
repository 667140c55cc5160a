#pragma once

// RemotePluginHostProxy: the engine's proxy of a plug-in host process,
// speaking over the host's connected main pipe pair.
//
// Aims: every request that expects a reply is answered exactly once, by its
// reply, its error reply or, when the host breaks, by "Plugin host died: " and
// the reason; send never throws; whatever the host writes, the engine never
// stops because of it.
// Invariants: a request is entered in the pending table under its id before
// its bytes are written, so a reply never arrives for an unknown id of ours;
// the table and the responding-check list are guarded by one lock, the map of
// instance notification handlers by its own; whole messages are written under
// a write lock, so sends from several threads never interleave on the pipe.
// Reply handlers are called without any lock held, on the reply thread or,
// when the host dies on a send, on the sending thread.
// Life cycle: construct (the "Plugin async reply" thread starts reading) ->
// sends -> the host dies (end of stream, bad data, failed write), or close().
// A dead proxy lets only a ShutdownRequest through and drops what it reads.
// Once the engine has sent the host a ShutdownRequest, the host's end of
// stream answers what is pending but is not a death: the host-died callback
// is not told and the process is left to exit.

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <vector>

#include "base/core/ChildProcess.h"
#include "base/core/NamedPipe.h"
#include "base/core/SmartPtr.h"
#include "base/core/Thread.h"
#include "plugin/PluginHostProxy.h"

namespace plugin {

class RemotePluginHostProxy : public PluginHostProxy {
public:
    // Told once, when the host is found dead: from the reply thread
    // (fromReplyThread true; the receiver hands the news to its own thread)
    // or from a sending thread.
    using HostDiedCallback = std::function<void(bool fromReplyThread)>;

    // pipe: the engine's end of the host's connected main pair. process: the
    // host program, or null; it is killed when the host is found dead.
    RemotePluginHostProxy(PluginHostProxyHandler* handler, base::core::NamedPipe* pipe,
                          base::core::ChildProcess* process, HostDiedCallback hostDied = HostDiedCallback());
    // Closes (see close).
    ~RemotePluginHostProxy() override;

    // Any thread but the reply thread. Ends the reply thread and answers what is
    // still pending with "Plugin host died: Plugin host proxy closed". Does not
    // tell the host-died callback. Idempotent.
    void close();

    std::int32_t getHostProcessId() const override { return hostProcessId; }
    bool isLocal() const override { return false; }
    void forgetPluginInstance(std::int32_t instanceId) override;
    // Any thread. Registers the request (when it expects a reply), writes and
    // flushes it. A failure runs the host-died handling; nothing is thrown.
    void send(PluginHostRequest* request, PluginHostAsyncReplyHandler* replyHandler) override;

    bool isDead() const { return dead.load(); }

private:
    void readReplies();
    void readMessage(base::core::InputStream& in);
    void deliver(PluginHostRequest& request, PluginHostReply* reply, const base::core::String* error);
    // announce: print the reason (a deliberate close does not).
    void hostDied(const base::core::String& reason, bool fromReplyThread, bool announce = true);

    base::core::SmartPtr<base::core::NamedPipe> pipe;
    base::core::SmartPtr<base::core::ChildProcess> process;
    std::int32_t hostProcessId;
    HostDiedCallback hostDiedCallback;

    std::mutex lock; // pending, respondingChecks, nextRequestId
    std::map<std::int32_t, base::core::SmartPtr<PluginHostRequest>> pending;
    std::vector<base::core::SmartPtr<PluginHostRequest>> respondingChecks;
    std::int32_t nextRequestId = 1;

    std::mutex notificationHandlersLock;
    std::map<std::int32_t, base::core::SmartPtr<PluginHostProxyHandler>> notificationHandlers;

    std::mutex writeLock; // one whole message at a time
    std::atomic<bool> dead{false};
    std::atomic<bool> closing{false};
    std::atomic<bool> killed{false};
    // Set before the shutdown request is written: the host's end of stream
    // that follows is its exit, not a death (nothing told, nothing killed).
    std::atomic<bool> ended{false};
    base::core::SmartPtr<base::core::Thread> replyThread;
};

} // namespace plugin
