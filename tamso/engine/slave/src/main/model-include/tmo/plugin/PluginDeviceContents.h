#pragma once

// PluginDeviceContents: what the engine keeps of one hosted plug-in, and the
// conversation with the user interface about it. The user interface's
// requests ("ask_engine_to_...") become plug-in host requests through the
// device's host proxy; the answers come back on the object-manager thread and
// leave as the engine-sent operations of the contents.
//
// Link state: the provider and proxy of the host that runs the instance, the
// instance id (-1 while none is loaded), the request id of the last load, the
// provider kept while an unload is pending and the I/O state kept for a
// restart of processing. A load sets it; `attachPluginInstance` sets it for
// whoever builds the instance otherwise (tests among them).
//
// Invariant: a request that names the instance is sent only with a proxy and
// an instance id other than -1; without them the request is dropped (only a
// ping is answered at once).
//
// Threads: the "Object Manager" thread, apart from the reply handler's two
// entry points, which run on the proxy's delivery thread and only post.

#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

#include "base/core/SmartPtr.h"
#include "base/core/String.h"
#include "modrix/core/ObjectManager.h"
#include "plugin/PluginAudioContext.h"
#include "plugin/PluginHostNotifications.h"
#include "plugin/PluginHostProxy.h"
#include "plugin/PluginHostReplies.h"
#include "plugin/PluginHostRequest.h"
#include "plugin/PluginIOState.h"
#include "plugin/PluginInstanceState.h"
#include "tmo/core/PluginDeviceContentsBase.h"
#include "tmo/plugin/PluginManager.h"

namespace tmo::core {

class PluginDeviceContents;
class PluginDeviceParameterAtom;

// The receiver of one host request's outcome. The reply or error is moved to
// the object manager of the contents' document and handed to the matching
// callback there; after `detach`, or when the manager is gone, nothing runs.
class PluginDeviceContentsAsyncReplyHandler : public plugin::PluginHostAsyncReplyHandler {
public:
    using ReplyCallback = void (PluginDeviceContents::*)(int32_t requestId, plugin::PluginHostReply* reply);
    using ErrorCallback = void (PluginDeviceContents::*)(int32_t requestId, const base::core::String& message);

    // Object-manager thread: finds the manager of the contents' tree.
    PluginDeviceContentsAsyncReplyHandler(PluginDeviceContents* contents, int32_t requestId, ReplyCallback onReply,
                                          ErrorCallback onError);

    void detach() override;
    void handleReply(plugin::PluginHostReply* reply) override;
    void handleError(const base::core::String& message) override;

private:
    void post(std::function<void(PluginDeviceContents&)> work);

    base::core::SmartPtr<PluginDeviceContents> contents;
    base::core::SmartPtr<modrix::core::ObjectManager> manager;
    int32_t requestId;
    ReplyCallback onReply;
    ErrorCallback onError;
};

// The receiver of the instance's notification batches: each batch is moved
// to the object manager of the contents' document and applied there in
// order. Forgotten when the contents leaves its document.
class PluginDeviceContentsNotificationsHandler : public plugin::PluginHostProxyHandler {
public:
    explicit PluginDeviceContentsNotificationsHandler(PluginDeviceContents* contents);
    void forget() { contents.store(nullptr); }

    void sendNotifications(plugin::PluginNotifications& batch) override;
    PluginDeviceContents* getContents() const { return contents.load(); }
    // Nothing else reaches the engine's side through it.
    void sendReply(plugin::PluginHostRequest&, plugin::PluginHostReply&) override {}
    void sendVoidReply(plugin::PluginHostRequest&) override {}
    void sendErrorReply(plugin::PluginHostRequest&, const base::core::String&) override {}
    void shutdown() override {}
    void startAudioThread(std::int32_t) override {}

private:
    std::atomic<PluginDeviceContents*> contents; // not owned; the posted work holds a reference
    base::core::SmartPtr<modrix::core::ObjectManager> manager;
};

class PluginDeviceContents : public PluginDeviceContentsBase,
                             public PluginHostProxyUser,
                             public plugin::PluginHostNotificationListener {
public:
    // Model to node.
    static constexpr uint32_t LINK_MESSAGE = 0;           // proxy, audio context (objects), bool note output
    static constexpr uint32_t MAIN_INPUT_MESSAGE = 1;      // int32 left, int32 right (-1: none)
    static constexpr uint32_t SIDECHAIN_INPUT_MESSAGE = 2; // int32 left, int32 right (-1: none)
    static constexpr uint32_t HOST_DIED_MESSAGE = 3;      // the dead proxy (object)
    static constexpr uint32_t NOTE_EXPRESSIONS_MESSAGE = 7; // bool
    static constexpr uint32_t RESTART_MESSAGE = 12;       // none
    static constexpr uint32_t PROCESS_REQUEST_MESSAGE = 14; // none
    static constexpr uint32_t UNLOAD_MESSAGE = 15;       // int32 request id
    static constexpr uint32_t NOT_AUTOMATABLE_MESSAGE = 17; // pointer: a PluginNotAutomatableList, handed over
    static constexpr uint32_t EDITOR_OPEN_MESSAGE = 19;  // bool
    static constexpr uint32_t TRACK_NODE_MESSAGE = 20;   // the nearest track's node, or null
    // Node to model.
    static constexpr uint32_t READY_TO_RESTART_REPORT = 13; // none
    static constexpr uint32_t UNLOADED_REPORT = 16;         // int32 request id
    static constexpr uint32_t NOT_AUTOMATABLE_RETURN = 18;  // pointer: the list handed back, to delete
    static constexpr uint32_t VALUE_REPORT = 21;            // int32 index, double value, bool
    static constexpr uint32_t GESTURE_REPORT = 22;          // int32 index, bool begin

    PluginDeviceContents() { setClassTraits(0); }
    ~PluginDeviceContents() override;

    // The audio side: a PluginDeviceContentsNode.
    EngineObjectNode* instantiateNode() override;
    // "auto_suspend" as the node takes it (0 = off).
    int32_t autoSuspendOrdinal() const;
    // "device_type" as a number (0 without one).
    int32_t deviceTypeOrdinal() const;
    // The node of the nearest enclosing track, or null.
    EngineObjectNode* nearestTrackNode() const;
    void attachedUnder(modrix::core::ModelObject& ancestor) override;
    plugin::PluginAudioContext* getAudioContext() const { return audioContext.get(); }

    // The loader's number of the format (0 VST 2, 1 VST 3, 2 CLAP) and the
    // plug-in's identity within its library, as the host's create request takes them.
    virtual uint8_t getPluginApiType() const = 0;
    virtual base::core::String getPluginDeviceId() const = 0;

    // The instance that the requests address: its host's provider and proxy
    // and its id there. A null proxy or an id of -1 means none.
    void attachPluginInstance(PluginHostProxyProvider* provider, plugin::PluginHostProxy* proxy, int32_t instanceId);
    plugin::PluginHostProxy* getPluginHostProxy() const { return proxy.get(); }
    int32_t getPluginInstanceId() const { return instanceId; }
    bool hasPluginInstance() const { return proxy && instanceId != -1; }
    int32_t getLoadRequestId() const { return loadRequestId; }
    bool isUnloadPending() const { return unloadPending; }
    // An I/O state received with a restart of processing, applied once the
    // user interface has redefined the parameters.
    void setPendingPluginIOState(plugin::PluginIOState* state) { pendingIOState = state; }
    plugin::PluginIOState* getPendingPluginIOState() const { return pendingIOState.get(); }

    // Program changes reach the instance only when they change the program;
    // the title goes to the instance on every change request.
    void setSelectedProgramIndex(int32_t value) override;
    void setPluginWindowTitle(const base::core::String& value) override;

    // Requests of the user interface.
    void askEngineToLoadPlugin(int32_t requestId, const base::core::String& pluginLocation, bool isNativeHost,
                               bool isDpiAware, const base::core::String& initialPluginState,
                               const base::core::String& sandboxGroupName, bool canHostInEngineProcess) override;
    void askEngineToUnloadPlugin(int32_t requestId) override;
    void askEngineToOpenPluginWindow(int64_t parentWindowHandle, const base::core::String& windowTitle,
                                     bool isPositionKnown, int32_t x, int32_t y, bool isSizeKnown, int32_t width,
                                     int32_t height, double displayScalingFactor, int32_t displayX, int32_t displayY,
                                     int32_t displayWidth, int32_t displayHeight) override;
    void askEngineToClosePluginWindow() override;
    void askEngineToShowPluginWindow() override;
    void askEngineToHidePluginWindow() override;
    void askEngineToPingPluginHost(int32_t requestId) override;
    void askEngineToLoadPluginPreset(int32_t requestId, const base::core::String& presetPath) override;
    void askEngineToSavePluginState(int32_t requestId, const base::core::String& presetFilename) override;
    void askEngineToUpdateTrackInfo(const base::core::String& trackTitle, int32_t trackColor, int32_t trackIndex,
                                    const base::core::String& trackUuid) override;
    void askEngineToUpdateHardwareChannelMapping(int32_t inputLeft, int32_t inputRight) override;
    void askEngineToInvokeDebugAction(const base::core::String& name) override;
    void askEngineToRestartProcessingAfterParametersUpdated() override;

    // The answers of a load: the bus, parameter, program and key-name blocks
    // with the instance's state, then "engine_loaded_plugin".
    void applyPluginInstanceState(int32_t requestId, const plugin::PluginInstanceState& state, bool initial,
                                  bool restarting);
    void sendBusDefinitions(const plugin::PluginIOState& state);

    // Makes `state` the I/O state in force: the bus block, the plug-in input
    // channels that take the main and the sidechain input (messages 1 and 2),
    // then "set_plugin_latency".
    void applyPluginIOState(plugin::PluginIOState* state);
    plugin::PluginIOState* getPluginIOState() const { return ioState.get(); }

    // Leaving the project document for good: the instance's pending answers
    // and notifications are forgotten and nothing more is sent for it.
    void detachedFrom(modrix::core::ModelObject& ancestor, bool release) override;
    bool isDetached() const { return detached; }

    // PluginHostProxyUser.
    bool isDestroyed() const override { return detached; }
    void onPluginHostDied() override;
    bool checkPluginIsResponding(int64_t nowMillis, int32_t processId, bool inProcess, int32_t deviceCount) override;
    bool isMarkedNotResponding() const override { return hung; }
    void clearPluginNotResponding() override;

    // Notifications of the instance, applied in batch order.
    void updateParameter(std::int32_t index, double value) override;
    void updateAllParameters(plugin::PluginInstanceState& state) override;
    void beginOrEndEditParameter(std::int32_t index, bool begin) override;
    void clearParameterReferences(std::int32_t index, bool clearModulations, bool clearAutomations) override;
    void pluginWindowClosed() override;
    void pluginWindowMoved(std::int32_t x, std::int32_t y) override;
    void pluginWindowSized(std::int32_t width, std::int32_t height, bool resizedByUser) override;
    void pluginWindowRaisedByUser() override;
    void pluginModified() override;
    void requestRestartProcessing() override;
    void pluginMisbehaving(const base::core::String& message) override;
    void busNamesChanged(const std::vector<plugin::RenamedBus>& inputs,
                         const std::vector<plugin::RenamedBus>& outputs) override;
    void updateNotAutomatableParameterValue(std::int32_t parameterId, float value) override;
    void createParameterContextMenu(std::int32_t index) override;
    void showParameterContextMenu(std::int32_t index, std::int32_t x, std::int32_t y) override;
    void invokeParameterMenuItemAction(std::int32_t index, std::int32_t actionId) override;
    void capsLockStateChanged(bool on) override;
    void transportPlayRequested() override;
    void pluginProcessRequested() override;
    // Only a CLAP plug-in tells its voices.
    void pluginVoiceInfoChanged(std::int32_t, std::int32_t, bool) override {}
    // The batch's not-automatable values, merged by parameter id in arrival order.
    const std::vector<plugin::NotAutomatableParameterValue>& getNotAutomatableValues() const
    {
        return notAutomatable;
    }

    // The node's reports: the restart and unload steps, the plug-in's own
    // values and gestures.
    void handleNodeMessage(uint32_t messageId, engine::ArgumentsToObject* arguments) override;

    // Written by the node around each plug-in process call (milliseconds of
    // the monotonic clock, 0 while not processing), read by the hung check.
    void setProcessingStartTime(uint64_t millis) { processingStart.store(millis, std::memory_order_relaxed); }
    uint64_t getProcessingStartTime() const { return processingStart.load(std::memory_order_relaxed); }

    // Reply and error callbacks (object-manager thread).
    void onPluginLoaded(int32_t requestId, plugin::PluginHostReply* reply);
    void onPluginLoadFailed(int32_t requestId, const base::core::String& message);
    void onPinged(int32_t requestId, plugin::PluginHostReply* reply);
    void onPingFailed(int32_t requestId, const base::core::String& message);
    void onPresetLoaded(int32_t requestId, plugin::PluginHostReply* reply);
    void onPresetLoadFailed(int32_t requestId, const base::core::String& message);
    void onStateSaved(int32_t requestId, plugin::PluginHostReply* reply);
    void onStateSaveFailed(int32_t requestId, const base::core::String& message);
    void onPluginUnloaded(int32_t requestId, plugin::PluginHostReply* reply);
    void onPluginUnloadFailed(int32_t requestId, const base::core::String& message);
    void onReadyToRestartProcessing(int32_t requestId, plugin::PluginHostReply* reply);
    // A parameter atom's text and value questions: the answer goes to the
    // atom at the reply's list position when it still has the reply's
    // plug-in index; a failure is only logged.
    void onParameterTextComputed(int32_t requestId, plugin::PluginHostReply* reply);
    void onParameterTextComputeFailed(int32_t requestId, const base::core::String& message);
    void onParameterValueComputed(int32_t requestId, plugin::PluginHostReply* reply);
    void onParameterValueComputeFailed(int32_t requestId, const base::core::String& message);

    // The batch's not-automatable values go to the node at its end.
    void sendNotAutomatableValues();

private:
    void dropLink();
    void sendTrackNode(EngineObjectNode* node);
    // The parameter atom at `index` of "parameters", or null.
    PluginDeviceParameterAtom* parameterAt(int32_t index) const;

    base::core::SmartPtr<PluginHostProxyProvider> provider;
    base::core::SmartPtr<plugin::PluginHostProxy> proxy;
    base::core::SmartPtr<PluginHostProxyProvider> unloadMarker;
    base::core::SmartPtr<plugin::PluginIOState> ioState;
    base::core::SmartPtr<plugin::PluginIOState> pendingIOState;
    base::core::SmartPtr<plugin::PluginAudioContext> audioContext;
    base::core::SmartPtr<PluginDeviceContentsNotificationsHandler> notificationsHandler;
    std::vector<plugin::NotAutomatableParameterValue> notAutomatable;
    std::atomic<uint64_t> processingStart{0};
    int32_t instanceId = -1;
    // The instance the host still holds for this device, destroyed with it.
    int32_t instanceToDestroy = -1;
    int32_t loadRequestId = 0;
    bool detached = false;
    bool unloadPending = false;
    bool hung = false;
};

// The format's ids, as the three contents classes derive them.
base::core::String vst2PluginDeviceId(int32_t vstDeviceId);

} // namespace tmo::core
