#pragma once

// Vst2PluginInstance: a plug-in instance of the VST 2.4 format. It owns one
// effect, talks to it through its dispatcher, parameter and process entries
// only, and answers the effect's calls through the host callback (which finds
// the instance in the effect's resvd1).
//
// Threads: everything on the host main thread except startProcessing,
// process and stopProcessing, which run on one audio thread. The host
// callback arrives on any thread: value changes and edits go to the main
// thread through the base, window resizes through the host's action queue,
// the rest only sets marks the main thread reads at its idle tick.

#include <atomic>
#include <cstdint>
#include <vector>

#include "plugin/PluginInstance.h"
#include "plugin/vst2/AEffect.h"
#include "plugin/vst2/Vst2Plugin.h"

namespace plugin::vst2 {

class Vst2PluginInstance : public PluginInstance {
public:
    // shellId: the class id read as a decimal number (0 for an empty one).
    // pending: an effect the library made while listing, or null.
    Vst2PluginInstance(PluginHost& host, std::int32_t instanceId, Vst2Plugin* plugin, std::int32_t shellId);
    ~Vst2PluginInstance() override;

    // Main thread, right after construction: makes (or takes) the effect and
    // opens it. Throws PluginException "createAEffectInstance returned NULL.".
    void open(AEffect* pending);

    bool isValid() override { return effect != nullptr; }
    void onCreated() override;
    std::vector<std::uint32_t> getDeviceTypes() override;
    bool hasNoteInput() override;
    bool hasNoteOutput() override { return sendsMidi; }
    bool acceptsSysex() override { return receivesSysex; }
    bool supportsMpe() override;
    bool supportsDpiScaling() override;
    void setAudioInputBusActiveState(std::int32_t, bool) override {}
    void getName(base::core::String& out) override;
    void getVendorName(base::core::String& out) override;
    void getPluginId(base::core::String& out) override;
    void getCategory(base::core::String& out) override;
    void getVersion(base::core::String& out) override;
    std::int32_t getLatency() override { return effect == nullptr ? 0 : effect->initialDelay; }
    void createNativeAudioContext(PluginIOState&) override {}
    void activate() override;
    void deactivate() override;
    void terminate() override;
    void startProcessing() override;
    void stopProcessing() override;
    std::int32_t process(std::int32_t frameCount, bool inputActive) override;
    std::int32_t getProgramCount() override { return effect == nullptr ? 0 : effect->numPrograms; }
    void getProgramName(base::core::String& out, std::int32_t index) override;
    std::int32_t getCurrentProgram() override;
    void setProgramAtOffset(std::int32_t program, std::int32_t sampleOffset) override;
    void setCurrentProgram(std::int32_t program) override;
    void getParameterText(base::core::String& out, PluginParameterInfo& info) override;
    void computeParameterTextFromNormalizedValue(base::core::String& out, PluginParameterInfo& info,
                                                 double value) override;
    double getParameterNormalizedValue(std::int32_t index, std::uint32_t id) override;
    double computeParameterNormalizedValueFromText(PluginParameterInfo& info, const base::core::String& text) override;
    void getNoteName(base::core::String& out, std::int32_t channel, std::int32_t key) override;
    bool hasEditor() override { return effect != nullptr && (effect->flags & effFlagsHasEditor) != 0; }
    bool usesOwnEditorWindow() override { return false; }
    bool canResize() override { return false; }
    bool checkSizeConstraint(std::int32_t&, std::int32_t&) override { return false; }
    void closeGUI() override;
    void idle() override;
    void editorIdle() override;
    bool editorKeyDown(std::int32_t character, std::int32_t virtualKey, std::int32_t modifiers) override;
    bool editorKeyUp(std::int32_t character, std::int32_t virtualKey, std::int32_t modifiers) override;
    void loadPreset(const base::core::String& path) override;
    void savePreset(const base::core::String& path) override;
    bool usesParameterIndexAsId() override { return true; }
    void getInputBuses(PluginAudioBusList& out) override;
    void getOutputBuses(PluginAudioBusList& out) override;
    void scanParameters() override;
    void updateParameterInfo(PluginParameterInfo& info) override;
    void reactivate() override;
    void setContentScaleFactor(double factor) override;
    bool getPluginSize(std::int32_t& width, std::int32_t& height) override;
    bool attachEditor() override;
    bool openOwnEditorWindow(std::int64_t) override { return false; }
    void setOwnEditorWindowTitle(const base::core::String&) override {}
    bool resizePlugin(std::int32_t, std::int32_t) override { return false; }

    // The host callback's answers for this instance's effect.
    VstIntPtr hostCallback(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt);
    // Any thread, from audioMasterSizeWindow.
    void requestWindowResize(std::int32_t width, std::int32_t height);

    AEffect* getEffect() const { return effect; }
    VstIntPtr dispatch(VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0, void* ptr = nullptr,
                       float opt = 0.0f);
    bool canDo(const char* question);
    const VstTimeInfo& getTimeInfo() const { return timeInfo; }
    std::int64_t getSilenceCounter() const { return silenceCounter; }

    // The format's key code for a Windows virtual-key code (0 for none), and
    // its modifier set for ours (bit 0 shift, 1 control, 3 alt).
    static VstInt32 vstKeyCode(std::int32_t virtualKey);
    static VstInt32 vstModifiers(std::int32_t modifiers);

private:
    void setMains(bool on);
    void fillTimeInfo(const PluginTransportInfo& transport);
    void applyParameterChanges(PluginAudioContext& context, std::int32_t frames);
    void sendInputEvents(PluginAudioContext& context, std::int32_t frames);
    void processAudio(PluginAudioContext& context, std::int32_t frames);
    std::int32_t tailResult(std::int32_t frames, bool inputActive);
    void takeOutgoingEvents(const VstEvents* events);
    void addBuses(PluginAudioBusList& out, bool inputs);
    base::core::String readText(VstInt32 opcode, VstInt32 index, std::size_t size);
    void readBank(const base::core::String& path);
    void writeProgram(const base::core::String& path);
    void writeBank(const base::core::String& path);

    Vst2Plugin* plugin;
    AEffect* effect = nullptr;
    std::int32_t vstVersion = 0;
    VstTimeInfo timeInfo{};
    bool receivesMidi = false;
    bool sendsMidi = false;
    bool receivesSysex = false;
    bool isGenerator = false;
    std::int64_t silenceCounter = 0;
    bool mainsOn = false;
    std::atomic<std::int32_t> inputLatency{0};
    std::atomic<std::int32_t> outputLatency{0};
    std::int32_t blockSize = 0;
    bool reportedWrongEventThread = false;
    bool reportedNoEventOutput = false;
    std::atomic<bool> idleRequested{false};
    std::atomic<bool> inProcess{false};
    bool isShell = false;
    std::int32_t shellPluginId;
    bool isMdaPlugin = false;
    bool dpiScaling = false;

    // Channel pointers as long as the effect's pin counts, made at activation:
    // the context's channels, then zeroed scratch in and discarded out.
    std::int32_t scratchFrames = 0;
    std::vector<float*> inputPointers;
    std::vector<float*> outputPointers;
    std::vector<float> scratchInput;
    std::vector<float> scratchOutput;
};

} // namespace plugin::vst2
