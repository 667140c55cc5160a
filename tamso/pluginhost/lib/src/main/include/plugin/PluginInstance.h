#pragma once

// PluginInstance: the plug-in instance base that every format (VST 2, VST 3,
// CLAP) derives from.
//
// Aims: whatever thread a plug-in calls on, everything that reaches the engine
// leaves from the host's main thread, in order, in one batch per main-thread
// event; changes that need processing restarted become one restart request;
// each kind of misbehaviour reaches the engine once per instance.
// Invariants: outside a rescan the index table and the id table hold exactly
// the parameter list, and each description's position is its place in it.
// The pending-change marks are set by the formats on any thread and read and
// cleared on the main thread; the instance's mutex guards only the
// cross-thread misbehaviour list.
// Life cycle: the format constructs and calls completeCreation -> the host
// activates and registers it -> CreatePluginInstance attaches the handler,
// replies, enableNotifications -> processing through the processing-call
// protocol, restarts through processStateChanges / readyToRestartProcessing
// -> PluginHost::destroyPluginInstance (state 3).

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "base/core/Object.h"
#include "base/core/SmartPtr.h"
#include "base/core/String.h"
#include "plugin/PluginApi.h"
#include "plugin/PluginAudioContext.h"
#include "plugin/PluginHostNotifications.h"
#include "plugin/PluginHostRequest.h"
#include "plugin/PluginHostRequests.h"
#include "plugin/PluginIOState.h"
#include "plugin/PluginInstanceState.h"
#include "plugin/PluginParameterInfo.h"
#include "plugin/PluginWindow.h"

namespace plugin {

class PluginHost;

class PluginInstance : public base::core::Object {
public:
    enum ProcessingState : std::int32_t { INACTIVE = 0, ACTIVE = 1, PROCESSING = 2, DESTROYED = 3 };

    // Host main thread, by the format's Plugin.
    PluginInstance(PluginHost& host, std::int32_t instanceId, Plugin* module);
    ~PluginInstance() override;

    // ---- what each format supplies (host main thread unless said otherwise) ----
    virtual bool isValid() = 0;
    virtual void onCreated() = 0;
    virtual std::vector<std::uint32_t> getDeviceTypes() = 0;
    virtual bool hasNoteInput() = 0;
    virtual bool hasNoteOutput() = 0;
    virtual bool acceptsSysex() = 0;
    virtual bool supportsMpe() = 0;
    virtual bool supportsNoteExpressions() { return false; }
    virtual bool supportsDpiScaling() = 0;
    virtual void setAudioInputBusActiveState(std::int32_t bus, bool active) = 0;
    virtual void getName(base::core::String& out) = 0;
    virtual void getVendorName(base::core::String& out) = 0;
    virtual void getPluginId(base::core::String& out) = 0;
    virtual void getCategory(base::core::String& out) = 0;
    virtual void getVersion(base::core::String& out) = 0;
    virtual std::int32_t getLatency() = 0;
    virtual void createNativeAudioContext(PluginIOState& ioState) = 0;
    // Processing state 1 at the host's sample rate and block size.
    virtual void activate() = 0;
    virtual void deactivate() = 0;
    virtual void terminate() = 0;
    // Audio thread, through the processing-call protocol only.
    virtual void startProcessing() = 0;
    virtual void stopProcessing() = 0;
    virtual std::int32_t process(std::int32_t frameCount, bool inputActive) = 0;
    virtual std::int32_t getProgramCount() = 0;
    virtual void getProgramName(base::core::String& out, std::int32_t index) = 0;
    virtual std::int32_t getCurrentProgram() = 0;
    virtual void setProgramAtOffset(std::int32_t program, std::int32_t sampleOffset) = 0;
    virtual void setCurrentProgram(std::int32_t program) = 0;
    virtual void getParameterText(base::core::String& out, PluginParameterInfo& info) = 0;
    virtual void computeParameterTextFromNormalizedValue(base::core::String& out, PluginParameterInfo& info,
                                                         double value) = 0;
    virtual double getParameterNormalizedValue(std::int32_t index, std::uint32_t id) = 0;
    // Throws when the plug-in cannot parse the text.
    virtual double computeParameterNormalizedValueFromText(PluginParameterInfo& info,
                                                           const base::core::String& text) = 0;
    virtual void getNoteName(base::core::String& out, std::int32_t channel, std::int32_t key) = 0;
    virtual bool hasEditor() = 0;
    virtual bool usesOwnEditorWindow() = 0;
    virtual bool canResize() = 0;
    virtual bool checkSizeConstraint(std::int32_t& width, std::int32_t& height) = 0;
    virtual bool getResizeHints(bool&, std::int32_t&, std::int32_t&) { return false; }
    virtual void setWindowTitle(const base::core::String& title);
    virtual void updateTrackInfo(const base::core::String&, std::int32_t, std::int32_t, const base::core::String&) {}
    virtual void updateHardwareChannelMapping(std::int32_t, std::int32_t) {}
    virtual void closeGUI() = 0;
    virtual void hideGUI() {}
    virtual void showGUI() {}
    virtual void adjustEditorSize(std::int32_t&, std::int32_t&) {}
    // Host idle tick: processStateChanges, then flushCrossThreadMisbehaviour.
    virtual void idle();
    virtual void editorIdle() {}
    // A key the editor's window received: the character (0 for none), the
    // Windows virtual-key code and the modifiers (bit 0 shift, 1 control,
    // 3 alt). True when the plug-in took it.
    virtual bool editorKeyDown(std::int32_t, std::int32_t, std::int32_t) { return false; }
    virtual bool editorKeyUp(std::int32_t, std::int32_t, std::int32_t) { return false; }
    // Throws IOException on failure.
    virtual void loadPreset(const base::core::String& path) = 0;
    virtual void savePreset(const base::core::String& path) = 0;
    virtual void onPluginChangedNormalizedValue(std::int32_t index, std::uint32_t id, double value);
    virtual void onPluginBeginEditParameter(std::int32_t index);
    virtual void onPluginEndEditParameter(std::int32_t index);
    virtual void invokeDebugAction(const base::core::String& name);
    virtual bool usesParameterIndexAsId() = 0;
    virtual bool getNotAutomatableParameterValues(std::vector<NotAutomatableParameterValue>&) { return false; }
    virtual void getInputBuses(PluginAudioBusList& out) = 0;
    virtual void getOutputBuses(PluginAudioBusList& out) = 0;
    // Creates a description per parameter, fills it (updateParameterInfo) and addParameter's it.
    virtual void scanParameters() = 0;
    virtual void updateParameterInfo(PluginParameterInfo& info) = 0;
    virtual void onReady() {}
    virtual void reactivate() {}
    virtual bool prepareEditor() { return true; }
    virtual void setContentScaleFactor(double factor) = 0;
    virtual bool getPluginSize(std::int32_t& width, std::int32_t& height) = 0;
    virtual bool attachEditor() = 0;
    virtual bool openOwnEditorWindow(std::int64_t owner) = 0;
    virtual void setOwnEditorWindowTitle(const base::core::String& title) = 0;
    virtual bool resizePlugin(std::int32_t width, std::int32_t height) = 0;
    virtual void windowResized(std::int32_t, std::int32_t) {}

    // ---- the base's own operations ----
    // Each format once its plug-in exists: names and vendor quirks.
    void completeCreation();
    // Main thread, after the creation reply left.
    void enableNotifications();
    // Main thread, once, during creation: I/O state, parameters, handler.
    void attachHandler(PluginHostProxyHandler* handler);
    // Main thread. Rebuilds parameters and I/O state for a restart; true when
    // the parameter list or values changed.
    bool readyToRestartProcessing();
    void restartProcessing();
    void processStateChanges();
    void flushNotifications();
    void sendNotification(PluginHostNotification* notification);
    void rescanParameters();
    void addParameter(PluginParameterInfo* info);
    void sendBusNameChanges();
    void sendAllParameterValues();
    // Any thread.
    void reportMisbehaviour(bool& onceMark, const base::core::String& message, bool force = false);
    void flushCrossThreadMisbehaviour();

    // Called by the formats on any thread for their plug-in.
    void pluginChangedNormalizedValue(std::int32_t index, std::uint32_t id, double value);
    void pluginBeginEditParameter(std::int32_t index, std::uint32_t id);
    void pluginEndEditParameter(std::int32_t index, std::uint32_t id);
    void clearParameterReferences(std::int32_t index, bool modulations, bool automations);
    void requestTransportPlay();
    void modified();
    void reportLatencyChanged();

    // The processing-call protocol: simulated faults, audio thread id, state.
    void callStartProcessing();
    std::int32_t callProcess(std::int32_t frameCount, bool inputActive);
    void callStopProcessing();

    // Editor.
    void openGUI(const OpenGUIPlacement& placement);
    void notifyWindowMoved(std::int32_t x, std::int32_t y);
    void notifyWindowSized(std::int32_t width, std::int32_t height);
    PluginWindow* getEditorWindow() const { return editorWindow.get(); }
    void deleteEditorWindow() { editorWindow.reset(); }
    bool isEditorHidden() const { return editorHidden; }
    void setEditorHidden(bool value) { editorHidden = value; }
    bool hasOwnEditorWindow() const { return ownEditorWindow; }
    void setOwnEditorWindow(bool value) { ownEditorWindow = value; }

    // Fills a description for updateParameterInfo (the formats).
    void setParameterInfo(PluginParameterInfo& info, const base::core::String& name,
                          const base::core::String& shortName, const base::core::String& group,
                          const base::core::String& units, bool readOnly, bool automatable, bool toggle, bool stepped,
                          std::int32_t minimum, std::int32_t maximum, double defaultValue);

    // ---- state ----
    PluginHost& getHost() const { return host; }
    std::int32_t getInstanceId() const { return instanceId; }
    Plugin* getModule() const { return module.get(); }
    PluginHostProxyHandler* getHandler() const { return handler.get(); }
    std::int32_t getProcessingState() const { return processingState.load(); }
    void setProcessingState(std::int32_t state) { processingState.store(state); }
    std::uint32_t getAudioThreadId() const { return audioThreadId.load(); }
    void setAudioThreadId(std::uint32_t id) { audioThreadId.store(id); }
    bool isBeingDestroyed() const { return beingDestroyed; }
    void setBeingDestroyed() { beingDestroyed = true; }
    bool isDestroyed() const { return getProcessingState() == DESTROYED; }
    // Any thread. An audio thread that is not driven by a direct call of the
    // instance (the host program's workers) reads it between beginAudioCall
    // and endAudioCall: a context replaced meanwhile is kept until no such
    // call is in flight.
    PluginAudioContext* getAudioContext() const { return currentAudioContext.load(); }
    void clearAudioContext();
    void beginAudioCall() { audioCallsInFlight.fetch_add(1); }
    void endAudioCall() { audioCallsInFlight.fetch_sub(1); }
    PluginIOState* getIOState() const { return ioState.get(); }
    const std::vector<base::core::SmartPtr<PluginParameterInfo>>& getParameters() const { return parameters; }
    std::int32_t getParameterCount() const { return static_cast<std::int32_t>(parameters.size()); }
    // The description with the plug-in's own index, or null.
    PluginParameterInfo* getParameterByIndex(std::int32_t index) const;
    PluginParameterInfo* getParameterById(std::uint32_t id) const;
    bool areNotificationsSuppressed() const { return notificationsSuppressed; }
    void setNotificationsSuppressed(bool value) { notificationsSuppressed = value; }
    bool isPresetLoading() const { return presetLoading; }
    // Set while the plug-in itself resizes its editor's window.
    bool isPluginResizing() const { return pluginResize; }
    void setPluginResizing(bool value) { pluginResize = value; }
    void setPresetLoading(bool value) { presetLoading = value; }
    bool isInStateChange() const { return stateChange; }
    bool isRealtime() const { return realtime; }
    void setRealtime(bool value) { realtime = value; }
    bool isRestartRequested() const { return restartRequested; }
    void setRestartRequested() { restartRequested = true; }
    bool areNotificationsEnabled() const { return notificationsEnabled; }
    const base::core::String& getProductName() const { return productName; }
    const base::core::String& getVendorName() const { return vendorName; }
    std::int32_t getReportedParameterCount() const { return reportedParameterCount; }
    void setReportedParameterCount(std::int32_t count) { reportedParameterCount = count; }
    bool isRescanning() const { return rescanning; }

    // Pending-change marks: set by the formats on the thread the plug-in calls.
    void markParameterValuesChanged() { parameterValuesChanged = true; }
    void markParameterListChanged() { parameterListChanged = true; }
    void markIOBusesChanged() { ioBusesChanged = true; }
    void markBusNamesChanged() { busNamesChanged = true; }
    void markLatencyChanged() { latencyChanged = true; }
    bool isIOLoopMarked() const { return ioLoopMark; }
    bool hasPendingChanges() const;
    std::size_t getPendingNotificationCount() const { return pendingNotifications.size(); }

    // Once-only misbehaviour marks, for the formats.
    bool ioLoopMark = false;
    bool nestedBeginMark = false;
    bool endWithoutBeginMark = false;
    bool editDuringPresetLoadMark = false;

private:
    bool isMainThread() const;
    // Posts fn to the main thread, holding the instance; dropped once destroyed.
    void postToMainThread(std::function<void()> fn);
    void rebuildIOState();
    void removePendingParameterUpdates();
    void beforeProcessingCall();
    void openGUIWindow(const OpenGUIPlacement& placement, double scale);

    // Main thread: replaces the context and frees replaced ones no call holds.
    void setAudioContext(PluginAudioContext* context);
    void releaseRetiredAudioContexts();

    base::core::SmartPtr<PluginAudioContext> audioContext;
    std::atomic<PluginAudioContext*> currentAudioContext{nullptr};
    std::atomic<std::int32_t> audioCallsInFlight{0};
    std::vector<base::core::SmartPtr<PluginAudioContext>> retiredAudioContexts;
    bool notificationsSuppressed = false;
    PluginHost& host;
    std::int32_t instanceId;
    base::core::SmartPtr<PluginHostProxyHandler> handler;
    bool restartRequested = false;
    bool beingDestroyed = false;
    bool editorHidden = false;
    bool ownEditorWindow = false;
    std::unique_ptr<PluginWindow> editorWindow;
    std::atomic<std::int32_t> processingState{INACTIVE};
    std::atomic<std::uint32_t> audioThreadId{0};
    base::core::SmartPtr<Plugin> module;
    std::vector<base::core::SmartPtr<PluginParameterInfo>> parameters;
    std::int32_t reportedParameterCount = 0;
    std::unordered_map<std::uint32_t, PluginParameterInfo*> idTable;
    std::vector<PluginParameterInfo*> indexTable;
    base::core::SmartPtr<PluginIOState> ioState;
    std::atomic<bool> latencyChanged{false};
    bool latencyQuirk = false;
    std::atomic<bool> ioBusesChanged{false};
    std::atomic<bool> busNamesChanged{false};
    std::atomic<bool> parameterListChanged{false};
    std::atomic<bool> parameterValuesChanged{false};
    std::int32_t noOpRestartCount = 0;
    std::int64_t firstNoOpRestartTime = 0;
    bool realtime = true;
    std::atomic<bool> simulatedAudioCrash{false};
    std::atomic<bool> simulatedAudioHang{false};
    bool rescanning = false;
    bool stateChange = false;
    bool presetLoading = false;
    bool pluginResize = false;
    bool editorOpening = false;
    bool windowOperation = false;
    bool reverseParameters = false;
    std::int32_t droppedLeadingParameters = 0;
    std::vector<base::core::String> earlyMisbehaviour;
    std::atomic<bool> notificationsEnabled{false};
    std::atomic<bool> ignoreGestures{false};
    bool gestureQuirk = false;
    std::vector<base::core::SmartPtr<PluginHostNotification>> pendingNotifications;
    std::mutex mutex;
    std::vector<base::core::String> crossThreadMisbehaviour;
    base::core::String productName{"(Unknown Product Name)"};
    base::core::String vendorName{"(Unknown Vendor Name)"};
};

// Host main thread. The snapshot of the instance's parameters, programs and
// key names, taken with its notifications suppressed.
base::core::SmartPtr<PluginInstanceState> takeInstanceState(PluginInstance& instance);

} // namespace plugin
