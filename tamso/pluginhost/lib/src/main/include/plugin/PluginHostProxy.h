#pragma once

// PluginHostProxy: the engine's handle on one plug-in host, in process or in
// a plug-in host program.
//
// Every sender builds the request of its name, with the proxy's handler, and
// hands it to send; none waits. The outcome of a request that expects a reply
// arrives later on the reply handler passed in, and a failure reaches the
// caller only there (send never throws). Senders run on the caller's thread;
// createPluginInstance is called from one thread at a time (the engine's
// object-manager thread), so the instance-id counter takes no lock.

#include <cstdint>

#include "base/core/Object.h"
#include "base/core/SmartPtr.h"
#include "base/core/String.h"
#include "plugin/ContextMenuInfo.h"
#include "plugin/PluginAudioContext.h"
#include "plugin/PluginIOState.h"
#include "plugin/PluginHostRequests.h"

namespace plugin {

class PluginHostProxy : public base::core::Object {
public:
    explicit PluginHostProxy(PluginHostProxyHandler* handler) : handler(handler) {}

    // The host's process id: the engine's own in process, 0 when a remote host has no process.
    virtual std::int32_t getHostProcessId() const = 0;
    virtual bool isLocal() const = 0;

    // Returns the id given to the new instance (1, 2, 3, ... per proxy, never
    // reused), whether or not the creation succeeds.
    virtual std::int32_t createPluginInstance(std::uint8_t pluginApi, const base::core::String& libraryPath,
                                              const base::core::String& pluginId,
                                              const base::core::String& initialStatePath,
                                              PluginHostAsyncReplyHandler* replyHandler,
                                              PluginHostProxyHandler* notificationHandler);
    // Forgets the instance first, so pending requests for it report nothing more.
    virtual void destroyPluginInstance(std::int32_t instanceId);
    virtual void unloadPlugin(std::int32_t instanceId, PluginHostAsyncReplyHandler* replyHandler);
    // Detaches the reply handler of every pending request for the instance;
    // for an id of 0 or more also drops its notification handler.
    virtual void forgetPluginInstance(std::int32_t instanceId) = 0;
    void setRealtime(bool realtime, PluginHostAsyncReplyHandler* replyHandler);
    // The size stays known only when both width and height lie in 10..16000;
    // otherwise it goes as unknown with width and height -1.
    void openGUI(std::int32_t instanceId, const OpenGUIRequest::Placement& placement);
    void showGUI(std::int32_t instanceId);
    void hideGUI(std::int32_t instanceId);
    void setWindowTitle(std::int32_t instanceId, const base::core::String& title);
    void closeGUI(std::int32_t instanceId);
    void setAudioInputBusActiveState(std::int32_t instanceId, std::int32_t busIndex, bool active);
    void activateAppGUI();
    void deactivateAppGUI();
    void loadPreset(std::int32_t instanceId, const base::core::String& path, PluginHostAsyncReplyHandler* replyHandler);
    void savePreset(std::int32_t instanceId, const base::core::String& path, PluginHostAsyncReplyHandler* replyHandler);
    void setCurrentProgram(std::int32_t instanceId, std::int32_t program);
    // value -1.0: the text of the current value.
    void computeParameterTextFromNormalizedValue(std::int32_t instanceId, std::int32_t parameterIndex, double value,
                                                 PluginHostAsyncReplyHandler* replyHandler);
    void computeParameterNormalizedValueFromText(std::int32_t instanceId, std::int32_t parameterIndex,
                                                 const base::core::String& text,
                                                 PluginHostAsyncReplyHandler* replyHandler);
    // Also swallows an IOException from send.
    virtual void shutdown();
    void readyToRestartProcessing(std::int32_t instanceId, PluginHostAsyncReplyHandler* replyHandler);
    void ping(PluginHostAsyncReplyHandler* replyHandler);
    void checkIsResponding(PluginHostAsyncReplyHandler* replyHandler);
    void updateTrackInfo(std::int32_t instanceId, const base::core::String& title, std::int32_t color,
                         std::int32_t index, const base::core::String& uuid);
    void updateHardwareChannelMapping(std::int32_t instanceId, std::int32_t inputLeft, std::int32_t inputRight);
    void createdContextMenu(std::int32_t instanceId, ContextMenuInfo* menu);
    void invokeDebugAction(std::int32_t instanceId, const base::core::String& action);
    void setIsComputerKeyboardNoteInputEnabled(bool enabled);

    // The audio context through which an engine audio thread runs the
    // instance with `ioState`; null when the proxy has none to give.
    virtual base::core::SmartPtr<PluginAudioContext> createAudioContext(std::int32_t instanceId,
                                                                        const PluginIOState& ioState)
    {
        return nullptr;
    }

    // Writes or hands over the request; the reply handler may be null. Never throws.
    virtual void send(PluginHostRequest* request, PluginHostAsyncReplyHandler* replyHandler) = 0;

    PluginHostProxyHandler* getHandler() const { return handler.get(); }

protected:
    std::int32_t takeInstanceId() { return nextInstanceId++; }

private:
    base::core::SmartPtr<PluginHostProxyHandler> handler;
    std::int32_t nextInstanceId = 1;
};

} // namespace plugin
