#pragma once

// ClapPluginInstance: a plug-in instance of the CLAP format. It owns the host
// record the plug-in calls back through (host_data points here), fetches the
// plug-in's extensions once, scans parameters, ports and note names, drives
// activation, converts a block's records into CLAP events and the plug-in's
// output events back into records, runs the plug-in's thread-pool tasks on the
// host's pool, keeps its state in "clap" files and hosts its X11 editor.
//
// Threads: everything on the host main thread except startProcessing, process
// and stopProcessing (one audio thread) and the thread-pool tasks (pool
// workers). The plug-in may call the host from any thread: what must happen on
// the main thread is queued there holding a counted reference.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/core/Semaphore.h"
#include "base/core/ThreadPool.h"
#include "plugin/PluginInstance.h"
#include "plugin/clap/ClapHost.h"
#include "plugin/clap/ClapPlugin.h"

namespace plugin {
class ClapEventContext;
}

namespace plugin::clap {

class ClapPluginInstance;

// The process record of one instance for one I/O state: at most 64 buffers
// each way, pointing into the audio context's channel-pointer tables.
class ClapNativeAudioContext final : public PluginNativeAudioContext {
public:
    static constexpr std::uint32_t MAX_BUSES = 64;

    ClapNativeAudioContext(ClapPluginInstance& instance, const PluginIOState& ioState);
    void bind(PluginAudioContext& context) override;
    clap_process& getProcess() { return processRecord; }
    clap_event_transport& getTransport() { return transport; }

private:
    const PluginIOState& ioState;
    clap_process processRecord{};
    clap_event_transport transport{};
    clap_audio_buffer inputs[MAX_BUSES]{};
    clap_audio_buffer outputs[MAX_BUSES]{};
};

class ClapPluginInstance : public PluginInstance {
public:
    // Main thread, by the loader; then createPlugin.
    ClapPluginInstance(PluginHost& host, std::int32_t instanceId, ClapPlugin* plugin, std::string pluginId);
    ~ClapPluginInstance() override;

    // Throws PluginException with the creation step that failed.
    void createPlugin();

    bool isValid() override { return plugin != nullptr; }
    void onCreated() override {}
    std::vector<std::uint32_t> getDeviceTypes() override;
    bool hasNoteInput() override { return noteInput; }
    bool hasNoteOutput() override { return noteOutput; }
    bool acceptsSysex() override { return noteInput; }
    bool supportsMpe() override { return true; }
    bool supportsNoteExpressions() override { return true; }
    bool supportsDpiScaling() override { return true; }
    void setAudioInputBusActiveState(std::int32_t, bool) override {}
    void getName(base::core::String& out) override;
    void getVendorName(base::core::String& out) override;
    void getPluginId(base::core::String& out) override;
    void getCategory(base::core::String& out) override { out = base::core::String(); }
    void getVersion(base::core::String& out) override;
    std::int32_t getLatency() override;
    void createNativeAudioContext(PluginIOState& ioState) override;
    void activate() override;
    void deactivate() override;
    void terminate() override { destroyPlugin(); }
    void startProcessing() override;
    void stopProcessing() override;
    std::int32_t process(std::int32_t frameCount, bool inputActive) override;
    std::int32_t getProgramCount() override { return 0; }
    void getProgramName(base::core::String& out, std::int32_t) override { out = base::core::String(); }
    std::int32_t getCurrentProgram() override { return 0; }
    void setProgramAtOffset(std::int32_t, std::int32_t) override {}
    void setCurrentProgram(std::int32_t) override {}
    void getParameterText(base::core::String& out, PluginParameterInfo& info) override;
    void computeParameterTextFromNormalizedValue(base::core::String& out, PluginParameterInfo& info,
                                                 double value) override;
    double getParameterNormalizedValue(std::int32_t index, std::uint32_t id) override;
    double computeParameterNormalizedValueFromText(PluginParameterInfo& info, const base::core::String& text) override;
    void getNoteName(base::core::String& out, std::int32_t channel, std::int32_t key) override;
    bool hasEditor() override;
    bool usesOwnEditorWindow() override { return prefersDetachedEditor(); }
    bool canResize() override;
    bool checkSizeConstraint(std::int32_t& width, std::int32_t& height) override;
    bool getResizeHints(bool& preserveAspectRatio, std::int32_t& aspectWidth, std::int32_t& aspectHeight) override;
    void closeGUI() override;
    void hideGUI() override;
    void showGUI() override;
    void loadPreset(const base::core::String& path) override;
    void savePreset(const base::core::String& path) override;
    bool usesParameterIndexAsId() override { return false; }
    void getInputBuses(PluginAudioBusList& out) override { addBuses(out, true); }
    void getOutputBuses(PluginAudioBusList& out) override { addBuses(out, false); }
    void scanParameters() override;
    void updateParameterInfo(PluginParameterInfo& info) override;
    void onReady() override { updateVoiceInfo(); }
    void reactivate() override;
    bool prepareEditor() override { return createEditor(); }
    void setContentScaleFactor(double factor) override;
    bool getPluginSize(std::int32_t& width, std::int32_t& height) override;
    bool attachEditor() override;
    bool openOwnEditorWindow(std::int64_t owner) override;
    void setOwnEditorWindowTitle(const base::core::String& title) override;
    void setWindowTitle(const base::core::String& title) override;
    bool resizePlugin(std::int32_t width, std::int32_t height) override;

    bool prefersDetachedEditor();
    bool createEditor();
    void destroyPlugin();
    void updateVoiceInfo();
    // Task i of the plug-in's current thread-pool request.
    void threadPoolExec(std::uint32_t index);

    // The host functions, for the static callbacks.
    const void* getHostExtension(const char* id);
    void requestRestart();
    void requestProcess();
    void requestCallback();
    bool requestExec(std::uint32_t count);
    void paramsRescan(std::uint32_t flags);
    void paramsClear(clap_id id, std::uint32_t flags);
    void paramsRequestFlush();
    void audioPortsRescan(std::uint32_t flags);
    void notePortsRescan();
    void latencyChanged();
    void noteNamesChanged();
    void voiceInfoChanged();
    void quickControlsChanged();
    bool guiRequestResize(std::uint32_t width, std::uint32_t height);
    bool guiRequestShow();
    bool guiRequestHide();
    void guiClosed(bool wasDestroyed);
    bool checkIsMainThread(const char* name);
    bool isAudioThread() const;

    const clap_host& getHostRecord() const { return hostRecord; }
    const clap_plugin* getPlugin() const { return plugin; }
    const std::vector<clap_param_info>& getDescriptions() const { return descriptions; }
    bool isEditorCreated() const { return editorCreated; }

    // One block's conversions, public for tests and fuzzing: the context's
    // records into `events`, and the plug-in's output in `events` into the
    // context's output records.
    void convertInput(PluginAudioContext& context, ClapEventContext& events, std::int32_t frames);
    void convertOutput(PluginAudioContext& context, ClapEventContext& events, std::int32_t frames);
    // Normalized value of a plug-in value against description `index`.
    double normalize(std::size_t index, double value) const;

private:
    void queryPluginExtensions();
    void readNotePorts();
    void rebuildNoteNames();
    void addBuses(PluginAudioBusList& out, bool inputs);
    const clap_param_info* descriptionOf(const PluginParameterInfo& info) const;
    void fillTransport(ClapNativeAudioContext& native, const PluginTransportInfo& info);
    bool completeGui() const;
    void fillEditorSupport();
    bool noPlugin() const { return plugin == nullptr; }
    // Builds the text only for the first report of its kind (some come from the audio thread).
    void report(bool& mark, const char* message)
    {
        if (!mark) {
            reportMisbehaviour(mark, base::core::String(message));
        }
    }
    void reportWrongThread(const char* name);

    ClapPlugin* module;
    std::string pluginId;
    clap_host hostRecord{};
    const clap_plugin* plugin = nullptr;

    const clap_plugin_state* extState = nullptr;
    const clap_plugin_render* extRender = nullptr;
    const clap_plugin_audio_ports* extAudioPorts = nullptr;
    const clap_plugin_note_ports* extNotePorts = nullptr;
    const clap_plugin_params* extParams = nullptr;
    const clap_plugin_latency* extLatency = nullptr;
    const clap_plugin_thread_pool* extThreadPool = nullptr;
    const void* extPosixFd = nullptr;
    const void* extTimer = nullptr;
    const clap_plugin_gui* extGui = nullptr;
    const clap_plugin_note_name* extNoteName = nullptr;
    const void* extFileReference = nullptr;
    const clap_plugin_quick_controls* extQuickControls = nullptr;
    const clap_plugin_voice_info* extVoiceInfo = nullptr;

    bool markDuplicateId = false;
    bool markCallbackWithoutHandler = false;
    bool markNoteNameKey = false;
    bool markNoteNameChannelOrBlank = false;
    bool markNoteNameTwice = false;
    bool markQuickControls = false;
    bool markFlushOnAudioThread = false;
    bool markVoiceCount = false;
    bool markVoiceCapacity = false;
    bool markVoiceCapacityBelowCount = false;
    bool markSecondMainPort = false;
    bool markEarlyCall = false;
    bool markResizeWithoutGui = false;
    bool markShowWithoutGui = false;
    bool markHideWithoutGui = false;
    bool markClosedWithoutGui = false;
    bool markNoThreadPool = false;
    bool markExecOffAudioThread = false;
    bool markExecRecursive = false;
    bool markUnsortedOutput = false;

    bool editorCreated = false;
    double editorScale = 1.0;
    std::atomic<bool> noteInput{false};
    std::atomic<bool> noteOutput{false};
    std::vector<clap_param_info> descriptions;
    std::unordered_map<std::int32_t, base::core::String> noteNames;
    bool noteNamesBuilt = false;
    base::core::Semaphore taskSemaphore{0};
    std::unique_ptr<base::core::ThreadPool::ParallelForBase> task;
    bool editorSupportQueried = false;
    bool floatingSupported = false;
    bool embeddedSupported = false;
    std::atomic<bool> execRunning{false};
    bool extensionsQueried = false;
    bool creating = false;
};

} // namespace plugin::clap
