#pragma once

// A plug-in format of our own for tests, under a type number no released
// format uses. Its library is any shared library exporting
// "quontaTestPluginGain"; its instances are stereo gain stages with three
// parameters. The plug-in id chooses how an instance behaves:
//   "gain"              plain (gain from the library)
//   "throw-on-create"   creation throws
//   "latency"           the first processed block reports a latency of 64
//   "throw-on-offline"  activating in offline mode throws
//   "keys"              names key 36 of channel 9 "Kick"
//   "early"             while being created, changes a value and misbehaves
//   "early-elsewhere"   while being created, misbehaves on another thread
//   "editor"            has a resizable 640 x 480 editor
//   "slow-stop"         stopping processing on an audio thread (not the
//                       host main thread) takes SLOW_STOP
// Linked into test programs and the test build of the plug-in host only.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <vector>

#include "plugin/PluginApi.h"
#include "plugin/PluginInstance.h"

namespace plugin::fake {

constexpr std::int32_t FAKE_API_TYPE = 200; // travels as a byte
constexpr std::chrono::milliseconds SLOW_STOP{300};

// Registers the format (idempotent).
void registerFakePluginApi();

// Library loads and frees in this process, for tests.
std::int32_t getLoadCount();
std::int32_t getFreeCount();

class FakePluginInstance : public PluginInstance {
public:
    FakePluginInstance(PluginHost& host, std::int32_t instanceId, Plugin* module, const base::core::String& pluginId,
                       float gain);

    bool isValid() override { return true; }
    void onCreated() override;
    std::vector<std::uint32_t> getDeviceTypes() override { return {0}; }
    bool hasNoteInput() override { return false; }
    bool hasNoteOutput() override { return false; }
    bool acceptsSysex() override { return false; }
    bool supportsMpe() override { return false; }
    bool supportsDpiScaling() override { return false; }
    void setAudioInputBusActiveState(std::int32_t, bool) override {}
    void getName(base::core::String& out) override { out = base::core::String("Fake Gain"); }
    void getVendorName(base::core::String& out) override { out = vendor; }
    void getPluginId(base::core::String& out) override { out = pluginId; }
    void getCategory(base::core::String& out) override { out = base::core::String("Fx"); }
    void getVersion(base::core::String& out) override { out = base::core::String("1.0"); }
    std::int32_t getLatency() override { return latency.load(); }
    void createNativeAudioContext(PluginIOState&) override {}
    void activate() override;
    void deactivate() override { setProcessingState(INACTIVE); }
    void terminate() override {}
    void startProcessing() override {}
    void stopProcessing() override;
    std::int32_t process(std::int32_t frameCount, bool inputActive) override;
    std::int32_t getProgramCount() override { return 2; }
    void getProgramName(base::core::String& out, std::int32_t index) override;
    std::int32_t getCurrentProgram() override { return program; }
    void setProgramAtOffset(std::int32_t, std::int32_t) override {}
    void setCurrentProgram(std::int32_t value) override { program = value; }
    void getParameterText(base::core::String& out, PluginParameterInfo& info) override;
    void computeParameterTextFromNormalizedValue(base::core::String& out, PluginParameterInfo& info,
                                                 double value) override;
    double getParameterNormalizedValue(std::int32_t index, std::uint32_t id) override;
    double computeParameterNormalizedValueFromText(PluginParameterInfo& info, const base::core::String& text) override;
    void getNoteName(base::core::String& out, std::int32_t channel, std::int32_t key) override;
    bool hasEditor() override { return editor; }
    bool usesOwnEditorWindow() override { return false; }
    bool canResize() override { return editor; }
    bool checkSizeConstraint(std::int32_t& width, std::int32_t& height) override;
    void closeGUI() override;
    void loadPreset(const base::core::String& path) override;
    void savePreset(const base::core::String& path) override;
    bool usesParameterIndexAsId() override { return false; }
    void getInputBuses(PluginAudioBusList& out) override;
    void getOutputBuses(PluginAudioBusList& out) override;
    void scanParameters() override;
    void updateParameterInfo(PluginParameterInfo& info) override;
    void setContentScaleFactor(double) override {}
    bool getPluginSize(std::int32_t& width, std::int32_t& height) override;
    // On an X11 window the editor is a child window of one colour.
    bool attachEditor() override;
    bool openOwnEditorWindow(std::int64_t) override { return false; }
    void setOwnEditorWindowTitle(const base::core::String&) override {}
    bool resizePlugin(std::int32_t width, std::int32_t height) override;
    void reactivate() override { ++reactivations; }

    // Test knobs.
    void setVendor(const base::core::String& value) { vendor = value; }
    void setLatency(std::int32_t value) { latency.store(value); }
    void setParameterCount(std::int32_t value) { parameterCount = value; }
    void setParameterValue(std::int32_t index, double value) { values[index] = value; }
    std::int32_t getReactivations() const { return reactivations; }
    std::int32_t getActivations() const { return activations; }

private:
    base::core::String pluginId;
    base::core::String vendor{"Quonta Test"};
    float gain;
    std::atomic<std::int32_t> latency{0};
    bool latencyReported = false;
    std::int32_t program = 0;
    std::int32_t parameterCount = 3;
    std::map<std::int32_t, double> values;
    std::int32_t reactivations = 0;
    bool editor = false;
    std::int32_t editorWidth = 640;
    std::int32_t editorHeight = 480;
    std::int32_t activations = 0;
    void* editorDisplay = nullptr;
};

// The colour the test editor paints (0xRRGGBB).
constexpr std::uint32_t EDITOR_COLOUR = 0x3366CC;

} // namespace plugin::fake
