#pragma once

// LocalPluginHostProxy: the proxy of the engine's own plug-in host core, for
// plug-ins that run inside the engine.
//
// Aims: the same requests and answers as a remote host, without a byte of
// serialisation: a request is handed to the host core, which runs it on the
// host's main thread and answers through the proxy's handler.
// Invariants: a request that expects a reply is pending from send until its
// answer or until its instance is forgotten; an answer for a request no
// longer pending, and a batch for an instance without listener, are dropped.
// Any answer completes every pending responsiveness check. Reply handlers are
// called without the proxy's locks, except a check's, under the list lock.
// Threads: send on any thread (the engine's object-manager thread); the
// answers and batches arrive on the host's main thread.

#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

#include "base/core/SmartPtr.h"
#include "plugin/PluginAudioContext.h"
#include "plugin/PluginHost.h"
#include "plugin/PluginHostProxy.h"

namespace plugin {

class LocalPluginHostProxy;

// The host core's handler while a local proxy exists: answers go back to the
// proxy as objects; instances get a context that calls them directly.
class LocalPluginHostProxyHandler : public PluginHostProxyHandler {
public:
    // Makes itself the host's handler.
    explicit LocalPluginHostProxyHandler(PluginHost* host);
    void sendReply(PluginHostRequest& request, PluginHostReply& reply) override;
    void sendVoidReply(PluginHostRequest& request) override;
    void sendErrorReply(PluginHostRequest& request, const base::core::String& message) override;
    void sendNotifications(PluginNotifications& batch) override;
    // Unloads every plug-in and ends the host's loop.
    void shutdown() override;
    void startAudioThread(std::int32_t) override {}
    base::core::SmartPtr<PluginAudioContext> createPluginAudioContext(PluginInstance& instance,
                                                                      const PluginIOState& ioState) override;

private:
    friend class LocalPluginHostProxy;
    PluginHost* host; // not counted: the host holds its handler
    std::mutex proxyLock;
    LocalPluginHostProxy* proxy = nullptr; // not owned; cleared by the proxy's end
};

class LocalPluginHostProxy : public PluginHostProxy {
public:
    explicit LocalPluginHostProxy(PluginHost* host);
    ~LocalPluginHostProxy() override;

    std::int32_t getHostProcessId() const override;
    bool isLocal() const override { return true; }
    void forgetPluginInstance(std::int32_t instanceId) override;
    void send(PluginHostRequest* request, PluginHostAsyncReplyHandler* replyHandler) override;
    // In process the instance's own context serves the engine side too.
    base::core::SmartPtr<PluginAudioContext> createAudioContext(const PluginIOState& ioState);
    base::core::SmartPtr<PluginAudioContext> createAudioContext(std::int32_t, const PluginIOState& ioState) override
    {
        return createAudioContext(ioState);
    }

    PluginHost* getHost() const { return host.get(); }

    // Host main thread (the handler's steps). reply may be null; error null for a reply.
    void answer(PluginHostRequest& request, PluginHostReply* reply, const base::core::String* error);
    void notify(PluginNotifications& batch);

private:
    base::core::SmartPtr<PluginHost> host;
    std::mutex listLock; // pending, checks
    std::vector<base::core::SmartPtr<PluginHostRequest>> pending;
    std::vector<base::core::SmartPtr<PluginHostRequest>> checks;
    std::mutex listenerLock;
    std::map<std::int32_t, base::core::SmartPtr<PluginHostProxyHandler>> listeners;
};

} // namespace plugin
