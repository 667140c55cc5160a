#pragma once

// PluginDeviceContentsNode: the audio side of a plug-in device. Once per
// block it hands the plug-in its audio, notes, parameter changes and
// transport through the plug-in's audio context, lets the context process
// (in the engine or in a plug-in host process), and takes back the audio,
// notes, parameter reports and gestures. Around a change of the plug-in's
// audio I/O it fades out and in; it suspends itself after two seconds of
// silence; its sound leaves through the output FX chain slot, or through
// the plug-in's output chains when they have chains.
//
//   inports: 0 audio, 1 notes
//   outports: the output FX chain slot's (0 audio, 1 notes, 2, 3 its reports)
//
// Link: no context -> context held (message 0) -> processing (the device is
// active) -> not processing. "Plug-in gone" (message 3, a failure) holds
// until the next message 0; without a context, or gone, a block is silence
// and the node suspends.
//
// Threads: built on the "Object Manager" thread; messages, activation, child
// edits and the block on the audio thread, which reaches the model only
// through the node manager's return queue. Nothing is allocated per block
// except when the pending list of parameter changes has to grow.

#include <cstdint>
#include <vector>

#include "base/core/SmartPtr.h"
#include "engine/core/Arguments.h"
#include "engine/event/Events.h"
#include "engine/event/MidiToNoteConverter.h"
#include "engine/port/Outport.h"
#include "plugin/PluginAudioContext.h"
#include "plugin/PluginHostNotifications.h"
#include "plugin/PluginHostProxy.h"
#include "tmo/component/ComponentNode.h"
#include "tmo/plugin/PluginNoteToMidiConverter.h"

namespace tmo::core {

class NodeManager;
class NestedDeviceChainSlotNode;
class PluginDeviceContents;

// The not-automatable values of one notification batch, reduced to the
// last value per parameter id, travelling to the node (message 17) and back
// for deletion (message 18). Made and deleted on the model thread.
struct PluginNotAutomatableList {
    std::vector<plugin::NotAutomatableParameterValue> values;
};

class PluginDeviceContentsNode : public ComponentNodeWithChildren {
public:
    enum Message : uint32_t {
        LINK_MESSAGE = 0,             // object proxy, object context, bool has note output
        MAIN_INPUT_MESSAGE = 1,       // int32 left, int32 right
        SIDECHAIN_INPUT_MESSAGE = 2,  // int32 left, int32 right
        HOST_DIED_MESSAGE = 3,        // object proxy
        ALIGNMENT_DELAY_MESSAGE = 4,  // int32 samples
        NOTE_DESTINATION_MESSAGE = 5, // node
        SUPPORTS_MPE_MESSAGE = 6,     // bool
        NOTE_EXPRESSIONS_MESSAGE = 7, // bool
        FORCE_MPE_MESSAGE = 8,        // bool
        BEND_RANGE_MESSAGE = 9,       // int32
        VOICE_STACK_MESSAGE = 10,     // int32
        AUTO_SUSPEND_MESSAGE = 11,    // int32, 0 = off
        RESTART_MESSAGE = 12,         // none
        PROCESS_REQUEST_MESSAGE = 14, // none
        UNLOAD_MESSAGE = 15,          // int32 request id
        NOT_AUTOMATABLE_MESSAGE = 17, // pointer: a PluginNotAutomatableList, handed over
        EDITOR_OPEN_MESSAGE = 19,     // bool
        TRACK_NODE_MESSAGE = 20,      // node or null
    };
    enum Report : uint32_t {
        READY_TO_RESTART_REPORT = 13,  // none
        UNLOADED_REPORT = 16,          // int32 request id
        NOT_AUTOMATABLE_RETURN = 18,   // pointer: the list, to delete
        VALUE_REPORT = 21,             // int32 index, double value, bool automation
        GESTURE_REPORT = 22,           // int32 index, bool begin
    };
    static constexpr uint32_t PARAMETER_CHILDREN = 0;
    // Parameter children held without growing on the audio thread.
    static constexpr std::size_t PARAMETER_RESERVE = 4096;
    static constexpr uint32_t MAX_FRAMES = 1024;
    // Below this a sample counts as silence.
    static constexpr float SILENCE = 1.0f / 8388608.0f;

    // Model thread. `contents` may be null (tests build a bare node).
    explicit PluginDeviceContentsNode(PluginDeviceContents* contents);
    ~PluginDeviceContentsNode() override;

    engine::Outport* getOutport(engine::uint port) override;
    void connectInport(engine::uint port, const engine::Outport* outport) override;
    void build() override;
    void refreshSettingsNode() override;
    void processMessage(engine::uint messageId, const engine::Arguments* arguments) override;
    void activate() override;
    void deactivate() override;
    void setInputActive(uint32_t port, bool value) override;
    void invalidateProcessFunc(engine::Processable* changedChild) override;
    void forwardToParent() override;
    engine::ProcessableAndProcessFunc chooseProcessFunc(engine::ProcessableOptions* options) override;
    void forgetPart(EngineObjectNode* part) override;

    // The block. Audio thread; never throws.
    void processf(const engine::Context* context);

    // Writes one parameter change into the bound context (nothing without
    // one, nor for a value that is no number); the stored, clamped value is
    // returned. Audio thread.
    float queueParameterEvent(int32_t sampleOffset, int32_t parameterIndex, float value, bool echo,
                              bool isModulation, int32_t noteId, int32_t channel, int32_t key) noexcept;

    // From the device node: whether the device is active (step 4's value).
    void setDeviceActive(bool value) noexcept { deviceActive = value; }

    // State a test or a neighbour reads.
    plugin::PluginAudioContext* getAudioContext() const noexcept { return audioContext.get(); }
    plugin::PluginHostProxy* getProxy() const noexcept { return proxy.get(); }
    bool isPluginGone() const noexcept { return pluginGone; }
    bool isProcessing() const noexcept { return processing; }
    bool isRestartPending() const noexcept { return restartPending; }
    float getCurrentGain() const noexcept { return currentGain; }
    float getTargetGain() const noexcept { return targetGain; }
    float getFadeRate() const noexcept { return fadeRate; }
    uint64_t getSilentFrames() const noexcept { return silentFrames; }
    engine::AudioOutport& getMainOutport() noexcept { return mainOut; }
    engine::EventOutport& getNoteInputCopy() noexcept { return noteInputCopy; }
    engine::EventOutport& getPluginNoteOutport() noexcept { return pluginNotes; }
    PluginNoteToMidiConverter& getNoteToMidiConverter() noexcept { return noteToMidi; }
    NestedDeviceChainSlotNode* getOutputFxChainSlot() const noexcept { return fxSlot; }
    ComponentNode* getRootModuleNode() const noexcept { return rootModule; }
    ComponentNode* getOutputChainsNode() const noexcept { return outputChains; }
    int32_t getMainLeft() const noexcept { return mainLeft; }
    int32_t getMainRight() const noexcept { return mainRight; }
    int32_t getTimeAlignmentDelay() const noexcept { return alignmentDelay; }
    int32_t getVoiceStackSize() const noexcept { return voiceStackSize; }
    const std::vector<EngineObjectNode*>& getParameterNodes() const noexcept { return parameterNodes; }

    // Where the node sends its reports; by default the manager current when
    // it was built, else the engine's.
    void setReportManager(NodeManager* manager) noexcept { reportTo = manager; }

    // Process-wide clock of the hung check: milliseconds of the monotonic
    // clock. Tests replace it.
    using Clock = uint64_t (*)();
    static void setClock(Clock clock) noexcept;
    static uint64_t now() noexcept;

protected:
    void doAddChildNode(uint32_t kind, EngineObjectNode* child, std::size_t index) override;
    void doRemoveChildNode(uint32_t kind, EngineObjectNode* child, std::size_t index) override;
    void doClearChildNodes(uint32_t kind) override;
    // Hands a report to the model through the node manager; takes `arguments`.
    virtual void report(uint32_t id, engine::ArgumentsToObject* arguments);

private:
    // deactivate() without silencing the main outport: the end of a fade-out
    // keeps its block.
    void stop();
    void takeLink(plugin::PluginHostProxy* newProxy, plugin::PluginAudioContext* newContext, bool noteOutput);
    void releaseLink() noexcept;
    void reenable();
    void suspend();
    void answerRestart();
    void copyNotesIn();
    void writeNotAutomatable(plugin::PluginAudioContext& context);
    void feedInput(const engine::Outport* source, int32_t left, int32_t right, plugin::PluginAudioContext& context,
                   uint32_t frames);
    void writeTransport(const engine::Context& context, plugin::PluginAudioContext& audio, uint32_t frames);
    void fade(plugin::PluginAudioContext& context, uint32_t frames);
    void writeOutput(plugin::PluginAudioContext& context, const engine::Context& block);
    void readOutputEvents(plugin::PluginAudioContext& context, const engine::Context& block);
    void setSampleRate(double rate) noexcept;
    bool suspendWhenSilent(const engine::Context& context, int32_t processResult);
    // The MIDI note destination still has events to hand the plug-in.
    bool noteDestinationPending() const;
    void silenceBlock();
    int32_t audioThreadIndex() const noexcept;

    PluginDeviceContents* contents;
    NodeManager* reportTo = nullptr;

    engine::AudioOutport mainOut{MAX_FRAMES, 2};
    engine::EventOutport pluginNotes;
    engine::EventOutport noteInputCopy;
    const engine::Outport* noteSource = nullptr;
    const engine::Outport* mainSource = nullptr;
    engine::MidiToNoteConverter midiToNote;
    PluginNoteToMidiConverter noteToMidi;

    NestedDeviceChainSlotNode* fxSlot = nullptr;
    ComponentNode* outputChains = nullptr;
    ComponentNode* sidechainRouting = nullptr;
    ComponentNode* rootModule = nullptr;
    EngineObjectNode* noteDestination = nullptr;
    EngineObjectNode* trackNode = nullptr;

    base::core::SmartPtr<plugin::PluginHostProxy> proxy;
    base::core::SmartPtr<plugin::PluginAudioContext> audioContext;
    bool pluginGone = false;
    bool processing = false;
    bool deviceActive = true;
    bool hasNoteOutput = false;

    int32_t mainLeft = -1, mainRight = -1, sidechainLeft = -1, sidechainRight = -1;
    int32_t alignmentDelay = 0;
    double lastBeats = 0, lastSeconds = 0, lastSamples = 0;

    bool supportsMpe = false, forceMpe = false, noteExpressions = false;
    int32_t bendRange = 48;
    int32_t voiceStackSize = 1;
    int32_t autoSuspend = 1;
    bool editorOpen = false;
    bool noteInputActive = false, audioInputActive = false;
    bool restartPending = false;

    double sampleRate = 0;
    float fadeRate = 0.0f;
    float targetGain = 1.0f, currentGain = 1.0f, gainStep = 0.0f;
    uint64_t silentFrames = 0;

    // The parameter atoms' nodes (children of kind 0), in list order.
    std::vector<EngineObjectNode*> parameterNodes;
    std::vector<engine::NoteEvent> pendingNotes;
    std::vector<PluginNotAutomatableList*> pendingLists;
    uint16_t voiceStackCounter = 0;
};

} // namespace tmo::core
