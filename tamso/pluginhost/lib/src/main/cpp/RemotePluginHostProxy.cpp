#include "plugin/RemotePluginHostProxy.h"

#include <csignal>
#include <limits>

#include "base/core/Exception.h"
#include "base/core/StringBuilder.h"
#include "base/core/System.h"
#include "plugin/PluginHostFraming.h"

using namespace base::core;

namespace plugin {

namespace {

void log(const String& line)
{
    System::out()->println(line);
}

String joined(const char* prefix, const String& text)
{
    StringBuilder line(prefix);
    line << text;
    return line.toString();
}

} // namespace

RemotePluginHostProxy::RemotePluginHostProxy(PluginHostProxyHandler* handler, NamedPipe* pipe, ChildProcess* process,
                                             HostDiedCallback hostDied)
    : PluginHostProxy(handler), pipe(pipe), process(process),
      hostProcessId(process ? static_cast<std::int32_t>(process->getProcessId()) : 0),
      hostDiedCallback(std::move(hostDied))
{
    replyThread = new LambdaThread("Plugin async reply", Thread::ThreadPriority::AboveNormal,
                                   [this] { readReplies(); });
    replyThread->start();
}

RemotePluginHostProxy::~RemotePluginHostProxy()
{
    close();
}

void RemotePluginHostProxy::close()
{
    {
        std::lock_guard<std::mutex> guard(lock);
        if (closing.exchange(true)) {
            return;
        }
    }
    // A reply thread that met the host's death has left its read already;
    // otherwise closing the input ends the read in progress.
    if (pipe && !dead.load()) {
        try {
            pipe->getInputStream()->close();
        } catch (const IOException&) {
        }
    }
    replyThread->join();
    hostDied(String("Plugin host proxy closed"), false, false);
    if (pipe) {
        try {
            pipe->getOutputStream()->close();
        } catch (const IOException&) {
        }
    }
}

void RemotePluginHostProxy::forgetPluginInstance(std::int32_t instanceId)
{
    std::vector<SmartPtr<PluginHostAsyncReplyHandler>> detached;
    {
        std::lock_guard<std::mutex> guard(lock);
        for (auto& entry : pending) {
            if (entry.second->isForPluginInstance(instanceId)) {
                if (SmartPtr<PluginHostAsyncReplyHandler> handler = entry.second->takeReplyHandler()) {
                    detached.push_back(std::move(handler));
                }
            }
        }
    }
    for (auto& handler : detached) {
        handler->detach();
    }
    if (instanceId >= 0) {
        std::lock_guard<std::mutex> guard(notificationHandlersLock);
        notificationHandlers.erase(instanceId);
    }
}

void RemotePluginHostProxy::send(PluginHostRequest* request, PluginHostAsyncReplyHandler* replyHandler)
{
    SmartPtr<PluginHostRequest> keep(request);
    if (request->expectsReply()) {
        std::lock_guard<std::mutex> guard(lock);
        const std::int32_t id = nextRequestId;
        // 0 announces a notification batch: after the largest id numbering starts again at 1.
        nextRequestId = id == std::numeric_limits<std::int32_t>::max() ? 1 : id + 1;
        request->setRequestId(id);
        request->setReplyHandler(replyHandler);
        pending[id] = keep;
        if (request->getTypeId() == PluginHostRequest::CHECK_IS_RESPONDING) {
            respondingChecks.push_back(keep);
        }
    }
    if (request->getTypeId() == PluginHostRequest::SHUTDOWN) {
        ended.store(true);
    }
    try {
        std::lock_guard<std::mutex> guard(writeLock);
        if (dead.load() && request->getTypeId() != PluginHostRequest::SHUTDOWN) {
            throw IOException(String("Communication lost with plugin host process"));
        }
        OutputStream* out = pipe ? pipe->getOutputStream() : nullptr;
        if (!out) {
            throw IOException(String("Attempting to send requst to plug-in host process with no output stream"));
        }
        writeRequestMessage(*out, *request);
    } catch (const IOException& e) {
        hostDied(joined("Error sending request to plug-in host: ", e.getMessage()), false);
    }
}

void RemotePluginHostProxy::readReplies()
{
    InputStream* in = pipe ? pipe->getInputStream() : nullptr;
    if (!in) {
        return;
    }
    try {
        while (!dead.load()) {
            readMessage(*in);
        }
    } catch (const IOException& e) {
        if (!closing.load()) {
            hostDied(joined("Could not read async reply: ", e.getMessage()), true, !ended.load());
        }
    } catch (const Exception& e) {
        log(joined("Plugin host async reply reader thread crashed", e.getMessage()));
    } catch (...) {
        log(String("Plugin host async reply reader thread crashed with unknown exception"));
    }
}

void RemotePluginHostProxy::readMessage(InputStream& in)
{
    const std::int32_t first = in.readInt32();
    if (first == 0) {
        SmartPtr<PluginNotifications> batch = PluginNotifications::read(in);
        if (dead.load()) {
            return;
        }
        SmartPtr<PluginHostProxyHandler> handler;
        {
            std::lock_guard<std::mutex> guard(notificationHandlersLock);
            auto found = notificationHandlers.find(batch->getInstanceId());
            if (found != notificationHandlers.end()) {
                handler = found->second;
            }
        }
        if (handler) {
            handler->sendNotifications(*batch);
        }
        return;
    }

    // Any message with a request id proves the host's main thread is running.
    SmartPtr<PluginHostRequest> request;
    std::vector<SmartPtr<PluginHostAsyncReplyHandler>> answeredChecks;
    {
        std::lock_guard<std::mutex> guard(lock);
        for (auto& check : respondingChecks) {
            if (SmartPtr<PluginHostAsyncReplyHandler> handler = check->takeReplyHandler()) {
                answeredChecks.push_back(std::move(handler));
            }
        }
        respondingChecks.clear();
        auto found = pending.find(first);
        if (found != pending.end()) {
            request = found->second;
        }
    }
    for (auto& handler : answeredChecks) {
        handler->handleReply(nullptr);
    }
    if (!request) {
        StringBuilder message("Invalid async request id ");
        message << static_cast<int>(first);
        throw IOException(message.toString());
    }
    // The request stays pending until its body has been read: should the
    // host break in the middle, the host-died handling still answers it.
    if (!in.readBool()) {
        const String message = in.readString();
        deliver(*request, nullptr, &message);
        return;
    }
    SmartPtr<PluginHostReply> reply = request->readReply(in);
    if (reply && reply->getKind() == PluginHostReply::CREATE_PLUGIN_INSTANCE && !dead.load()) {
        auto& created = static_cast<CreatePluginInstanceReply&>(*reply);
        auto& creation = static_cast<CreatePluginInstanceRequest&>(*request);
        if (PluginHostProxyHandler* handler = creation.getNotificationHandler()) {
            std::lock_guard<std::mutex> guard(notificationHandlersLock);
            notificationHandlers[created.getInstanceId()] = handler;
        }
    }
    deliver(*request, reply.get(), nullptr);
}

void RemotePluginHostProxy::deliver(PluginHostRequest& request, PluginHostReply* reply, const String* error)
{
    SmartPtr<PluginHostAsyncReplyHandler> handler;
    {
        std::lock_guard<std::mutex> guard(lock);
        if (dead.load()) {
            return; // the host-died handling has answered it
        }
        pending.erase(request.getRequestId());
        handler = request.takeReplyHandler();
    }
    if (!handler) {
        return;
    }
    if (error) {
        handler->handleError(*error);
    } else {
        handler->handleReply(reply);
    }
}

void RemotePluginHostProxy::hostDied(const String& reason, bool fromReplyThread, bool announce)
{
    if (announce) {
        log(reason);
    }
    const String message = joined("Plugin host died: ", reason);
    std::vector<SmartPtr<PluginHostAsyncReplyHandler>> handlers;
    bool first = false;
    bool tell = false;
    {
        std::lock_guard<std::mutex> guard(lock);
        // Also requests registered after the death: each is answered once.
        for (auto& entry : pending) {
            if (SmartPtr<PluginHostAsyncReplyHandler> handler = entry.second->takeReplyHandler()) {
                handlers.push_back(std::move(handler));
            }
        }
        pending.clear();
        respondingChecks.clear();
        first = !dead.exchange(true);
        // Decided here, under the lock close() takes too: a death found
        // before close() began is told even when close() follows at once.
        tell = first && !closing.load() && !ended.load();
    }
    for (auto& handler : handlers) {
        handler->handleError(message);
    }
    if (!first) {
        return;
    }
    if (hostDiedCallback && tell) {
        hostDiedCallback(fromReplyThread);
    }
    if (process && process->getProcessId() > 0 && !ended.load() && !killed.exchange(true)) {
        log(String("Killing pluginhost process"));
        ::kill(process->getProcessId(), SIGKILL);
    }
}

} // namespace plugin
