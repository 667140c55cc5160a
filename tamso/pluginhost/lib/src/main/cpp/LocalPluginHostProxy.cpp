/*
 * Connects a caller to a plug-in host in the same process. send records a request that expects a
 * reply and hands it to the host; the reply comes back through the handler, which passes it to
 * answer, and from there to the reply handler stored with the request. Notifications also come
 * through the handler and go to the listener of their instance. proxyLock guards the handler's
 * link to the proxy, listLock the open requests and listenerLock the listeners.
 */
#include "plugin/LocalPluginHostProxy.h"

#include <unistd.h>

#include <algorithm>

#include "base/core/StringBuilder.h"
#include "base/core/System.h"
#include "plugin/PluginIOState.h"

using namespace base::core;

namespace plugin {

LocalPluginHostProxyHandler::LocalPluginHostProxyHandler(PluginHost* host) : host(host)
{
    host->setHandler(this);
}

void LocalPluginHostProxyHandler::sendReply(PluginHostRequest& request, PluginHostReply& reply)
{
    // Held for the whole call, so the proxy's destructor, which takes the same lock, waits until
    // the answer is done. Once the proxy is gone the reply is dropped.
    std::lock_guard<std::mutex> guard(proxyLock);
    if (proxy) {
        proxy->answer(request, &reply, nullptr);
    }
}

void LocalPluginHostProxyHandler::sendVoidReply(PluginHostRequest& request)
{
    std::lock_guard<std::mutex> guard(proxyLock);
    if (proxy) {
        proxy->answer(request, nullptr, nullptr);
    }
}

void LocalPluginHostProxyHandler::sendErrorReply(PluginHostRequest& request, const String& message)
{
    StringBuilder line("PluginHost: Sending error message: ");
    line << message;
    System::out()->println(line.toString());
    std::lock_guard<std::mutex> guard(proxyLock);
    if (proxy) {
        proxy->answer(request, nullptr, &message);
    }
}

void LocalPluginHostProxyHandler::sendNotifications(PluginNotifications& batch)
{
    std::lock_guard<std::mutex> guard(proxyLock);
    if (proxy) {
        proxy->notify(batch);
    }
}

void LocalPluginHostProxyHandler::shutdown()
{
    host->unloadAllPlugins();
    host->quit();
}

SmartPtr<PluginAudioContext> LocalPluginHostProxyHandler::createPluginAudioContext(PluginInstance& instance,
                                                                                   const PluginIOState& ioState)
{
    // A setup block size above zero wins; with a setup size of 0 and a block size of 512 the
    // context gets 512.
    const std::int32_t block = host->getSetupBlockSize() > 0 ? host->getSetupBlockSize() : host->getBlockSize();
    return SmartPtr<PluginAudioContext>(new DirectPluginAudioContext(true, block, ioState, &instance));
}

LocalPluginHostProxy::LocalPluginHostProxy(PluginHost* host)
    : PluginHostProxy(new LocalPluginHostProxyHandler(host)), host(host)
{
    auto* handler = static_cast<LocalPluginHostProxyHandler*>(getHandler());
    std::lock_guard<std::mutex> guard(handler->proxyLock);
    // Until this link is set, the handler drops the replies and notifications the host gives it.
    handler->proxy = this;
}

LocalPluginHostProxy::~LocalPluginHostProxy()
{
    auto* handler = static_cast<LocalPluginHostProxyHandler*>(getHandler());
    {
        std::lock_guard<std::mutex> guard(handler->proxyLock);
        // Cut first, so that a host still at work can no longer reach the proxy through the
        // handler.
        handler->proxy = nullptr;
    }
    // The host and its handler hold each other: the proxy's end breaks it.
    if (host->getHandler() == handler) {
        // Done only for our own handler: one installed since then must stay in place.
        host->setHandler(nullptr);
    }
}

std::int32_t LocalPluginHostProxy::getHostProcessId() const
{
    return static_cast<std::int32_t>(::getpid());
}

// Drops the open requests of an instance, so a late answer is not found in pending and reaches
// nobody. A negative id affects requests only and leaves the listeners alone.
void LocalPluginHostProxy::forgetPluginInstance(std::int32_t instanceId)
{
    {
        std::lock_guard<std::mutex> guard(listLock);
        auto forgotten = [instanceId](const SmartPtr<PluginHostRequest>& request) {
            return request->isForPluginInstance(instanceId);
        };
        for (auto& request : pending) {
            if (forgotten(request)) {
                if (SmartPtr<PluginHostAsyncReplyHandler> handler = request->takeReplyHandler()) {
                    handler->detach();
                }
            }
        }
        pending.erase(std::remove_if(pending.begin(), pending.end(), forgotten), pending.end());
        checks.erase(std::remove_if(checks.begin(), checks.end(), forgotten), checks.end());
    }
    if (instanceId >= 0) {
        std::lock_guard<std::mutex> guard(listenerLock);
        listeners.erase(instanceId);
    }
}

void LocalPluginHostProxy::send(PluginHostRequest* request, PluginHostAsyncReplyHandler* replyHandler)
{
    // Keeps the request alive until asyncExec returns, even if an answer takes it out of pending
    // meanwhile.
    SmartPtr<PluginHostRequest> keep(request);
    if (host->isTracing()) {
        StringBuilder line("PluginHost: >>>> ");
        line << request->toString();
        System::out()->println(line.toString());
    }
    if (request->expectsReply()) {
        std::lock_guard<std::mutex> guard(listLock);
        request->setReplyHandler(replyHandler);
        // Listed before asyncExec because the answer may arrive before that call returns, and
        // answer ignores requests that are not in pending.
        pending.push_back(keep);
        if (request->getTypeId() == PluginHostRequest::CHECK_IS_RESPONDING) {
            checks.push_back(keep);
        }
    }
    request->asyncExec(*host);
}

SmartPtr<PluginAudioContext> LocalPluginHostProxy::createAudioContext(const PluginIOState& ioState)
{
    return SmartPtr<PluginAudioContext>(ioState.getAudioContext());
}

void LocalPluginHostProxy::answer(PluginHostRequest& request, PluginHostReply* reply, const String* error)
{
    SmartPtr<PluginHostAsyncReplyHandler> handler;
    {
        std::lock_guard<std::mutex> guard(listLock);
        // Any answer proves the host responsive.
        for (auto& check : checks) {
            if (SmartPtr<PluginHostAsyncReplyHandler> answered = check->takeReplyHandler()) {
                answered->handleReply(nullptr);
            }
            pending.erase(std::remove(pending.begin(), pending.end(), check), pending.end());
        }
        checks.clear();
        auto found = std::find_if(pending.begin(), pending.end(),
                                  [&request](const SmartPtr<PluginHostRequest>& p) { return p.get() == &request; });
        if (found == pending.end()) {
            return; // cancelled, or a check answered above
        }
        // This gives up the list's reference, so the caller must hold its own for the request to
        // stay valid below.
        pending.erase(found);
        handler = request.takeReplyHandler();
    }
    if (!error && reply && reply->getKind() == PluginHostReply::CREATE_PLUGIN_INSTANCE) {
        auto& created = static_cast<CreatePluginInstanceReply&>(*reply);
        auto& creation = static_cast<CreatePluginInstanceRequest&>(request);
        std::lock_guard<std::mutex> guard(listenerLock);
        // Stored before the reply handler runs, so notifications can already be delivered when the
        // creator learns the id.
        listeners[created.getInstanceId()] = creation.getNotificationHandler();
    }
    // From here on listLock is free, so the reply handler may send further requests.
    if (!handler) {
        return;
    }
    if (error) {
        handler->handleError(*error);
    } else {
        handler->handleReply(reply);
    }
}

void LocalPluginHostProxy::notify(PluginNotifications& batch)
{
    if (host->isTracing()) {
        StringBuilder line("PluginHost: <<<< ");
        line << batch.toString();
        System::out()->println(line.toString());
    }
    SmartPtr<PluginHostProxyHandler> listener;
    {
        std::lock_guard<std::mutex> guard(listenerLock);
        auto found = listeners.find(batch.getInstanceId());
        if (found != listeners.end()) {
            // The copied reference keeps the listener alive if forgetPluginInstance erases the
            // entry meanwhile, and lets it be called without listenerLock. A batch for an unknown
            // instance is dropped.
            listener = found->second;
        }
    }
    if (listener) {
        listener->sendNotifications(batch);
    }
}

} // namespace plugin
