#pragma once

// PluginDeviceParameterAtomNode: the audio side of a plug-in parameter. Its
// process function runs inside the plug-in device's block, after the counts
// of the plug-in's audio context were reset and before the plug-in call, and
// turns the parameter's value (the user's, automation's, a controller's, with
// its modulation) into parameter events of the contents node's queue.
//
// What it keeps so that nothing goes out twice: the last value and the last
// modulation it sent (with whether each carried a voice address), and the
// value the plug-in itself reported and that no send has matched yet. A
// value equal to that report goes back only to formats that want their own
// values echoed (VST 3, marked as an echo), or once after the last mapping
// went (force send).
//
// Value state as every continuous parameter's: the base value (the user's),
// the automation value, the current value (what the parameter is now), read
// and written by the automation chain's step like the decimal node's fields.
// Values are normalized floats; -9999.123 marks an unset one.
//
// Sleep: the plain function sleeps after sending when there is no readout
// and no automation; a value, message 2 and the end of a plug-in gesture
// wake it. With modulation mappings it never sleeps.
//
// Messages: 2 value (double, bool not a user edit, bool the plug-in has it),
// 19 alignment delay, 23 automation allowed, 27 obsolete, 28 parameter index,
// 29 plug-in gesture; the rest as every value atom's node.
//
// Threads: built on the model thread; everything else on the audio thread of
// the plug-in device, allocating nothing except when a controller's event
// list grows.

#include <cstdint>

#include "engine/core/FixedPortsProcessor.h"
#include "tmo/control/ContinuousValueAtomNode.h"

namespace engine {
class AudioBuffer;
class EventBufferBase;
struct Context;
struct PortLayout;
struct ProcessorCreationArgument;
}

namespace tmo::core {

class PluginDeviceContentsNode;
struct VoiceStates;

class PluginDeviceParameterAtomNode : public ContinuousValueAtomNode {
public:
    static constexpr uint32_t VALUE_MESSAGE = 2;
    static constexpr uint32_t OBSOLETE_MESSAGE = 27;
    static constexpr uint32_t PARAMETER_INDEX_MESSAGE = 28;
    static constexpr uint32_t PLUGIN_EDIT_MESSAGE = 29;
    // Readout record: the last sent value as a double at byte 0.
    static constexpr uint32_t READOUT_BYTES = 8;
    // Sources of setValue.
    enum Source : int32_t {
        fromBuild = 0,
        fromUser = 1,     // may be recorded
        notRecorded = 2,  // the plug-in's own change, a preset
    };
    // Kinds of parameter events.
    enum EventKind : int32_t { valueEvent = 0, modulationEvent = 1 };

    // Model thread: state from `atom` (a plug-in parameter atom; else the
    // defaults), then the atom's "gui_value" as the start, which the plug-in
    // is taken to hold already: nothing is sent until the value changes.
    explicit PluginDeviceParameterAtomNode(EngineObject* atom);

    void processMessage(engine::uint messageId, const engine::Arguments* arguments) override;
    engine::ProcessableAndProcessFunc chooseProcessFunc(engine::ProcessableOptions* options) override;
    void attachAutomationChain(AutomationLaneSequencerChainBase* chain) override;
    void resetReportedAutomationValue() override;
    AutomationLaneSequencerChainBase* createAutomationChain() override;
    void onAutomationStateChanged() override { resetReportedAutomationValue(); }
    // The last mapping gone: the unmodulated value goes out again, even when
    // it equals the plug-in's own report.
    void onModulationStateChanged() override;
    double getNormalizedValue() override;
    // A controller's value (normalized) at `time` (24.8) of this chunk.
    void setValueFromController(int32_t inputSourceId, double normalized, EngineObjectNode* mappingsNode,
                                int32_t time) override;
    // Applies the chunk's controller values; two or more stay for the CLAP
    // node to follow on its grid until the root drops the list.
    void flushControllerInput() override;
    void dropControllerBuffer() override { controllerBuffer = nullptr; }

    // Set by the contents node when it takes the node as a parameter child.
    void setContentsNode(PluginDeviceContentsNode* node) noexcept { contentsNode = node; }
    PluginDeviceContentsNode* getContentsNode() const noexcept { return contentsNode; }
    // The plug-in's voices (the contents' root module), or null.
    virtual VoiceStates* getVoiceTable() const noexcept;

    // The value rule of every continuous parameter (see the source).
    void setValue(float value, int32_t source, int32_t time);
    // One event for the plug-in; global values and modulations equal to the
    // last sent ones are dropped, and so is a value equal to the plug-in's
    // own report unless the format wants it back or a send is forced.
    void sendValueToPlugin(int32_t offset, float value, int32_t kind = valueEvent, int32_t noteId = -1,
                           int32_t channel = -1, int32_t key = -1) noexcept;
    // The readout, when its record exists (the chain's step calls it too).
    void writeReadout(float value) noexcept;

    // The block's two plain forms.
    void processPlain(const engine::Context* context);
    void processModulated(const engine::Context* context);

    // Value state besides the continuous kinds' (the automation chain's step
    // reads these); the published value is the current one.
    double min = 0;
    double max = 1;
    int32_t valueOrigin = 0;
    double inverseRange = 1;

    // What was sent and what the plug-in holds.
    PluginDeviceContentsNode* contentsNode = nullptr;
    bool obsolete = false;
    bool pluginEditInProgress = false;
    float lastSentValue = 0;
    float lastSentModulation = 0;
    bool lastValueWasPerVoice = false;
    bool lastModulationWasPerVoice = false;
    float pluginReportedValue = UNSET;
    int32_t parameterIndex = -1;
    bool forceSend = false;
    // The atom class's answer, copied: the audio thread never asks the model.
    bool resendsPluginReportedValues = false;
    UserInputSlotClaim userInputClaim{UserInputKind::floatValues};

protected:
    // Readout (`shown`), sleep and the block's end, shared by every function.
    void finishBlock(bool maySleep, float shown) noexcept;
    bool readoutExists() const noexcept;
};

// A VST 2 or VST 3 parameter's voice processor: no ports, nothing to do.
class PluginDeviceParameterAtomProcessor final
    : public engine::FixedPortsProcessor<PluginDeviceParameterAtomProcessor, 0, 0> {
public:
    PluginDeviceParameterAtomProcessor(const engine::PortLayout*, const engine::ProcessorCreationArgument*) {}
    engine::ProcessableAndProcessFunc chooseProcessFunc(engine::ProcessableOptions*) override
    {
        return engine::ProcessableAndProcessFunc::of(this, &PluginDeviceParameterAtomProcessor::process);
    }
    void process(const engine::Context*) {}
};

} // namespace tmo::core
