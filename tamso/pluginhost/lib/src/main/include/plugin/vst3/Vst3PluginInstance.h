#pragma once

// Vst3PluginInstance: the PluginInstance of one class of a VST 3 module.
//
// Aims: the format-independent instance operations become calls of the
// plug-in's component, audio processor and edit controller; everything the
// plug-in produces (buses, parameters, values, output events, sizes) is
// checked before it reaches the engine, and each kind of fault is reported
// once per instance.
// Life cycle: construct (no plug-in code runs) -> initialize (component,
// processor, controller; connection and state transfer for a separate
// controller) -> the base's set-up (buses, parameters) -> activate <->
// deactivate, processing in between -> terminate -> destroyed. The host
// context is detached when the last reference goes, so late plug-in calls
// find no instance.
// Threads: the host's main thread, except process, startProcessing,
// stopProcessing and the event conversion hooks (one audio thread at a
// time, no allocation, no lock). The editor update queue carries values
// from the audio side to the main thread's idle pass.

#include <atomic>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "plugin/PluginInstance.h"
#include "plugin/Vst3EventList.h"
#include "plugin/vst3/ProcessorToEditorParamUpdateQueue.h"
#include "plugin/vst3/Vst3Interfaces.h"
#include "plugin/vst3/Vst3OutputEvents.h"
#include "plugin/vst3/Vst3ParameterChanges.h"

namespace plugin::vst3 {

class Vst3Host;
class Vst3Plugin;

// The name of a result code, as creation messages carry it.
base::core::String resultText(tresult result);
// The message of a failed call at a location; empty for kResultOk.
base::core::String resultErrorMessage(const char* location, tresult result, const char* file, int line);

class Vst3PluginInstance : public PluginInstance, public Vst3EngineEventTarget, public Vst3OutputFaultSink {
public:
    static constexpr std::int32_t MAX_PARAMETERS = 65535;
    static constexpr std::int32_t MAX_BUSES = 64;

    // Main thread. No plug-in code runs yet.
    Vst3PluginInstance(PluginHost& host, Vst3Plugin& module, std::int32_t instanceId,
                       const base::core::String& classIdText);
    ~Vst3PluginInstance() override;

    // Main thread. Creates component, processor and controller. Throws PluginException.
    void initialize();

    bool onLastReference() override;
    bool isValid() override { return component != nullptr; }
    void onCreated() override {}
    std::vector<std::uint32_t> getDeviceTypes() override;
    bool hasNoteInput() override;
    bool hasNoteOutput() override;
    bool acceptsSysex() override { return false; }
    bool supportsMpe() override { return false; }
    bool supportsNoteExpressions() override;
    bool supportsDpiScaling() override;
    void setAudioInputBusActiveState(std::int32_t bus, bool active) override;
    void getName(base::core::String& out) override;
    void getVendorName(base::core::String& out) override;
    void getPluginId(base::core::String& out) override;
    void getCategory(base::core::String& out) override;
    void getVersion(base::core::String& out) override;
    std::int32_t getLatency() override;
    void createNativeAudioContext(PluginIOState& ioState) override;
    void activate() override;
    void deactivate() override;
    void terminate() override;
    void startProcessing() override;
    void stopProcessing() override;
    std::int32_t process(std::int32_t frameCount, bool inputActive) override;
    std::int32_t getProgramCount() override;
    void getProgramName(base::core::String& out, std::int32_t index) override;
    std::int32_t getCurrentProgram() override { return -1; }
    void setProgramAtOffset(std::int32_t program, std::int32_t sampleOffset) override;
    void setCurrentProgram(std::int32_t program) override;
    void getParameterText(base::core::String& out, PluginParameterInfo& info) override;
    void computeParameterTextFromNormalizedValue(base::core::String& out, PluginParameterInfo& info,
                                                 double value) override;
    double getParameterNormalizedValue(std::int32_t index, std::uint32_t id) override;
    double computeParameterNormalizedValueFromText(PluginParameterInfo& info, const base::core::String& text) override;
    void getNoteName(base::core::String&, std::int32_t, std::int32_t) override {}
    bool hasEditor() override;
    bool usesOwnEditorWindow() override { return false; }
    bool canResize() override;
    bool checkSizeConstraint(std::int32_t& width, std::int32_t& height) override;
    void updateTrackInfo(const base::core::String& title, std::int32_t color, std::int32_t index,
                         const base::core::String& uniqueId) override;
    void updateHardwareChannelMapping(std::int32_t left, std::int32_t right) override;
    void closeGUI() override;
    void adjustEditorSize(std::int32_t& width, std::int32_t& height) override;
    void idle() override;
    void loadPreset(const base::core::String& path) override;
    void savePreset(const base::core::String& path) override;
    void onPluginChangedNormalizedValue(std::int32_t index, std::uint32_t id, double value) override;
    void invokeDebugAction(const base::core::String& name) override;
    bool usesParameterIndexAsId() override { return false; }
    bool getNotAutomatableParameterValues(std::vector<NotAutomatableParameterValue>& out) override;
    void getInputBuses(PluginAudioBusList& out) override;
    void getOutputBuses(PluginAudioBusList& out) override;
    void scanParameters() override;
    void updateParameterInfo(PluginParameterInfo& info) override;
    void reactivate() override;
    bool prepareEditor() override;
    void setContentScaleFactor(double factor) override;
    bool getPluginSize(std::int32_t& width, std::int32_t& height) override;
    bool attachEditor() override;
    bool openOwnEditorWindow(std::int64_t) override { return false; }
    void setOwnEditorWindowTitle(const base::core::String&) override {}
    bool resizePlugin(std::int32_t width, std::int32_t height) override;
    void windowResized(std::int32_t width, std::int32_t height) override;
    void onMouseWheel(float distance);
    bool onKeyDown(char16_t character, std::int16_t keyCode, std::int32_t modifiers);
    bool onKeyUp(char16_t character, std::int16_t keyCode, std::int32_t modifiers);
    void onFocus(bool focus);
    base::core::String getApiVersion() const { return base::core::String("3"); }
    bool supportsNoteExpressionType(std::int32_t bus, std::int16_t channel, NoteExpressionTypeID type);

    // ---- the event conversion's target (audio thread) ----
    bool getMidiControllerAssignment(std::int16_t channel, std::int16_t controller, ParamID& id) override;
    void addParameterChange(ParamID id, std::int32_t sampleOffset, ParamValue value) override;
    bool isMidiLearnControllerWaiting() override { return (midiLearnPending.load() & 1) != 0; }
    void setMidiLearnController(std::int16_t channel, std::int16_t controller) override;
    bool getVolumeExpressionRange(std::int16_t channel, double& defaultValue, double& minimum,
                                  double& maximum) override;
    void reportOutputFault(Vst3OutputFault fault, const base::core::String& message) override;

    // ---- for the host context ----
    // The parameter index of a VST 3 id, or -1.
    std::int32_t indexOfParameterId(ParamID id) const;
    // Any thread; the menu is a new reference, or null.
    IContextMenu* createParameterContextMenu(ParamID id);
    void showParameterContextMenu(ParamID id, std::int32_t x, std::int32_t y);
    void invokeClientParameterAction(ParamID id, std::int32_t tag);
    // Any thread: resizes the editor window on the main thread.
    void requestWindowResize(std::int32_t width, std::int32_t height);
    IPlugView* getEditorView() const { return view; }
    bool isRestartInProgress() const { return isInStateChange(); }
    bool hasLatencyQuirk() const;
    // Once-only marks of the host context's reports.
    bool& misbehaviourMark(int kind) { return hostMarks[kind]; }
    // The menu wait, for tests: how long createParameterContextMenu waits
    // for the engine's items.
    void setContextMenuTimeoutMillis(std::int64_t value) { contextMenuTimeoutMillis = value; }

    IComponent* getComponent() const { return component; }
    // What the plug-in was given as its host context, component handler and frame.
    Vst3Host* getHostContext() const { return hostContext; }
    IEditController* getController() const { return controller; }
    bool isControllerSeparate() const { return controllerSeparate; }
    const TUID& getClassId() const { return classId; }

private:
    template <class T>
    T* query(FUnknown* object);
    void releaseInterfaces();
    void createView();
    void getBus(BusDirection direction, PluginAudioBusList& out);
    void arrangeBuses();
    void activateBuses();
    void activateBussesOfType(MediaType type, BusDirection direction);
    void readProgramList();
    void drainEditorUpdates();
    void applyEditorUpdate(std::uint32_t index, double value);
    void addPoint(ParamID id, std::int32_t sampleOffset, ParamValue value);
    void convertOutputEvents(PluginAudioContext& context);
    void convertOutputParameterChanges();
    std::int32_t tail(std::int32_t frameCount, bool inputActive);
    bool isEditorOpen() const { return getEditorWindow() != nullptr; }
    base::core::String className() const;
    base::core::String factoryVendor() const;

    Vst3Plugin& plugin;
    Vst3Host* hostContext;
    IComponent* component = nullptr;
    IAudioProcessor* processor = nullptr;
    IAudioPresentationLatency* presentationLatency = nullptr;
    IEditController* controller = nullptr;
    IEditController2* controller2 = nullptr;
    IEditControllerHostEditing* hostEditing = nullptr;
    IUnitInfo* unitInfo = nullptr;
    IUnitData* unitData = nullptr;
    IProgramListData* programListData = nullptr;
    INoteExpressionController* noteExpressionController = nullptr;
    IMidiMapping* midiMapping = nullptr;
    IMidiLearn* midiLearn = nullptr;
    IInfoListener* channelContextListener = nullptr;
    IPlugView* view = nullptr;
    IPlugViewContentScaleSupport* contentScale = nullptr;
    IPlugViewContentScaleSupport* contentScaleAgain = nullptr;
    IPresetFileLoading* presetFileLoading = nullptr;
    IPresetContainerFileLoading* presetContainerLoading = nullptr;
    IConnectionPoint* componentConnection = nullptr;
    IConnectionPoint* controllerConnection = nullptr;
    IHostState* hostState = nullptr;
    IAudioDeviceInformation* audioDeviceInformation = nullptr;
    Vst3ParameterChanges* inputChanges;
    Vst3ParameterChanges* outputChanges;
    bool controllerSeparate = true;
    bool lastFirstHostFlag = false;
    bool lastSecondHostFlag = false;
    std::int64_t silenceCounter = 0;
    TUID classId = {};
    base::core::String classIdString;
    std::int32_t programListId = -1;
    base::core::SmartPtr<PluginParameterInfo> programParameter;
    std::atomic<bool> programChangePending{false};
    std::int32_t pendingProgram = 0;
    std::unordered_map<std::uint16_t, ParamID> ccTable;
    std::unordered_map<std::int16_t, ParamID> aftertouchTable;
    std::unordered_map<std::int16_t, ParamID> pitchBendTable;
    std::unordered_map<ParamID, std::int32_t> idToIndex;
    std::vector<ParamID> indexToId;
    std::vector<double> lastValues;
    std::vector<std::pair<std::int32_t, ParamID>> notAutomatable;
    std::unique_ptr<ProcessorToEditorParamUpdateQueue> editorUpdates;
    std::uint64_t inputBusStates = 0;
    std::uint32_t lastInputLatency = 0xFFFFFFFFu;
    std::uint32_t lastOutputLatency = 0xFFFFFFFFu;
    bool latenciesSent = false;
    bool pitchBendParameter = false;
    std::atomic<std::uint32_t> midiLearnPending{0};
    std::int16_t midiLearnChannel = 0;
    std::int16_t midiLearnController = 0;
    Vst3NoteIdTable noteIds;
    std::int64_t contextMenuTimeoutMillis = 10000;
    // Once-only report marks.
    bool inputBusMark = false;
    bool outputBusMark = false;
    bool parameterInfoMark = false;
    bool midiParameterMark = false;
    bool duplicateIdMark = false;
    bool normalizedMark = false;
    bool noteOnPitchMark = false;
    bool noteOnVelocityMark = false;
    bool noteOffPitchMark = false;
    bool noteOffVelocityMark = false;
    bool pressurePitchMark = false;
    bool pressureValueMark = false;
    bool hostMarks[8] = {};
};

} // namespace plugin::vst3
