#pragma once

// PluginHostRequest: the base of every message the engine sends to a plug-in
// host, with the two interfaces through which outcomes travel back.
//
// A request knows its type number, whether a reply answers it, how to write
// and read its body and, on the engine side, how to read the body of its
// reply. It is created with request id -1; a proxy that sends it across
// processes gives it the proxy's next id (1, 2, 3, ...) when it expects a
// reply. 0 is never a request id: on the host-to-engine pipe a leading 0
// announces a notification batch.
//
// Threads: a request is built on the sending thread; its reply handler and
// request id are set and cleared only under the sending proxy's lock.

#include <cstdint>

#include "base/core/InputStream.h"
#include "base/core/Object.h"
#include "base/core/OutputStream.h"
#include "base/core/SmartPtr.h"
#include "base/core/String.h"
#include "base/core/Exception.h"
#include "plugin/PluginHostNotifications.h"
#include "plugin/PluginHostReplies.h"

namespace plugin {

class PluginHost;
class PluginHostRequest;
class PluginInstance;
class PluginAudioContext;
class PluginIOState;

// Engine side: the receiver of one request's outcome. Exactly one of
// handleReply and handleError is called for a request that expects a reply,
// unless the sender detached the handler first.
class PluginHostAsyncReplyHandler : public base::core::Object {
public:
    // The caller no longer wants the outcome; nothing more is delivered.
    virtual void detach() = 0;
    // The reply may be null (requests whose reply carries no object).
    virtual void handleReply(PluginHostReply* reply) = 0;
    virtual void handleError(const base::core::String& message) = 0;
};

// Where a request's answers and its instance's notifications leave: the
// engine's own handler in process, the pipe writer in the plug-in host
// program. On the engine side it is also the receiver of one instance's
// notification batches.
class PluginHostProxyHandler : public base::core::Object {
public:
    virtual void sendReply(PluginHostRequest& request, PluginHostReply& reply) = 0;
    virtual void sendVoidReply(PluginHostRequest& request) = 0;
    virtual void sendErrorReply(PluginHostRequest& request, const base::core::String& message) = 0;
    virtual void sendNotifications(PluginNotifications& batch) = 0;
    virtual void shutdown() = 0;
    // Starts the host's audio thread for an audio-thread index; nothing in process.
    virtual void startAudioThread(std::int32_t audioThreadIndex) = 0;
    // Host main thread. The audio context of an instance for an I/O state; null
    // when this handler drives no audio (the state then has none).
    virtual base::core::SmartPtr<PluginAudioContext> createPluginAudioContext(PluginInstance& instance,
                                                                              const PluginIOState& ioState);
};

class PluginHostRequest : public base::core::Object {
public:
    enum Type : std::uint8_t {
        CREATE_PLUGIN_INSTANCE = 0,
        DESTROY_PLUGIN_INSTANCE = 1,
        OPEN_GUI = 2,
        CLOSE_GUI = 3,
        SHOW_GUI = 4,
        HIDE_GUI = 5,
        LOAD_PRESET = 6,
        SAVE_PRESET = 7,
        SET_CURRENT_PROGRAM = 8,
        COMPUTE_PARAMETER_TEXT_FROM_NORMALIZED_VALUE = 9,
        COMPUTE_PARAMETER_NORMALIZED_VALUE_FROM_TEXT = 10,
        SET_AUDIO_INPUT_BUS_ACTIVE_STATE = 11,
        ACTIVATE_APP_GUI = 12,
        DEACTIVATE_APP_GUI = 13,
        SET_IS_COMPUTER_KEYBOARD_NOTE_INPUT_ENABLED = 14,
        SHUTDOWN = 15,
        PING = 16,
        CHECK_IS_RESPONDING = 17,
        SET_WINDOW_TITLE = 18,
        UPDATE_TRACK_INFO = 19,
        READY_TO_RESTART_PROCESSING = 20,
        UNLOAD_PLUGIN = 21,
        UPDATE_HARDWARE_CHANNEL_MAPPING = 22,
        CREATED_CONTEXT_MENU = 23,
        INVOKE_DEBUG_ACTION = 24,
        SET_REALTIME = 25,
    };
    static constexpr int TYPE_COUNT = 26;

    explicit PluginHostRequest(PluginHostProxyHandler* handler) : handler(handler) {}

    virtual Type getTypeId() const = 0;
    // True when the request addresses that instance; false for host-wide requests.
    virtual bool isForPluginInstance(std::int32_t) const { return false; }
    virtual bool expectsReply() const { return false; }
    // The body (without type byte and request id).
    virtual void read(base::core::InputStream&) {}
    virtual void write(base::core::OutputStream&) const {}
    // Engine side: the reply object from a reply body; null for requests
    // whose reply carries no object. Throws IOException or EOSException.
    virtual base::core::SmartPtr<PluginHostReply> readReply(base::core::InputStream&) { return nullptr; }

    PluginHostProxyHandler* getHandler() const { return handler.get(); }
    std::int32_t getRequestId() const { return requestId; }
    void setRequestId(std::int32_t id) { requestId = id; }
    PluginHostAsyncReplyHandler* getReplyHandler() const { return replyHandler.get(); }
    void setReplyHandler(PluginHostAsyncReplyHandler* value) { replyHandler = value; }
    // Hands the reply handler over to the caller and clears it here.
    base::core::SmartPtr<PluginHostAsyncReplyHandler> takeReplyHandler() { return std::move(replyHandler); }

    // Host side. Queues the request for the host's main thread (any thread).
    virtual void asyncExec(PluginHost& host);
    // Host main thread: the request's work. Exceptions pass on to the action
    // runner, which error-replies when no answer has left yet.
    virtual void execute(PluginHost& host) {}
    // Host main thread, before any answer leaves: instance requests send their
    // instance's pending notifications first.
    virtual void flushInstanceChanges(PluginHost& host) {}

    // Host main thread. The answers of the request through its handler, each
    // after flushInstanceChanges; at most one of them per request.
    void sendReply(PluginHost& host, PluginHostReply& reply);
    void sendVoidReply(PluginHost& host);
    // message = context + ": " + the exception's message.
    void sendErrorReply(PluginHost& host, const base::core::String& context, const base::core::Exception& exception);
    void sendErrorReply(PluginHost& host, const base::core::String& message);
    // Whether one of the answers above has left.
    bool isAnswered() const { return answered; }

private:
    base::core::SmartPtr<PluginHostProxyHandler> handler;
    base::core::SmartPtr<PluginHostAsyncReplyHandler> replyHandler;
    std::int32_t requestId = -1;
    bool answered = false;
};

// A request to one plug-in instance: the int32 instance id opens its body.
class PluginInstanceRequest : public PluginHostRequest {
public:
    PluginInstanceRequest(PluginHostProxyHandler* handler, std::int32_t instanceId)
        : PluginHostRequest(handler), instanceId(instanceId)
    {
    }

    bool isForPluginInstance(std::int32_t id) const override { return id == instanceId; }
    // Subclasses read and write their fields after these.
    void read(base::core::InputStream& in) override { instanceId = in.readInt32(); }
    void write(base::core::OutputStream& out) const override { out.writeInt32(instanceId); }

    // The request removes its instance; no instance changes are flushed for it.
    virtual bool destroysPluginInstance() const { return false; }
    // Whether the instance's state changes are processed before the reply leaves.
    virtual bool flushesStateChangesBeforeReply() const { return true; }

    std::int32_t getInstanceId() const { return instanceId; }

    // Finds the instance ("No plugin instance found with id " on standard
    // error, and nothing else, when there is none) and runs executeOnInstance
    // between two rounds of its state-change processing.
    void execute(PluginHost& host) override;
    void flushInstanceChanges(PluginHost& host) override;
    virtual void executeOnInstance(PluginHost& host, PluginInstance& instance) {}

private:
    std::int32_t instanceId;
};

// Host side: reads one request (type byte; the request id when the class
// expects a reply; the body) and gives it the host's handler. Throws
// EOSException at the end of the stream, IOException "Unknown request type " +
// the value, and the body's own read failures.
base::core::SmartPtr<PluginHostRequest> readPluginHostRequest(PluginHostProxyHandler* handler,
                                                              base::core::InputStream& in);

} // namespace plugin
