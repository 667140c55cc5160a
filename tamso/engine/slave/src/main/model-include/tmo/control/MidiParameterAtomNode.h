#pragma once

// MidiParameterAtomNode: the node of an automatable parameter sent out as
// MIDI (pitch bend, channel pressure or a control change on one channel).
// It plays the continuous parameter's automation like a decimal node (three
// lanes, the chain's mode 2) but, instead of a control signal, appends one
// raw MIDI message (a note event of kind 7 at time 0) to its container's
// event buffer in each block in which the MIDI value changes; while the value
// is steady it sleeps.
//
// MIDI value of a parameter value v (truncated towards zero, saturated, NaN
// as 0): pitch bend int(v x 8192) in [-8192, 8191] as E0+ch, lsb, msb of
// m + 8192; pressure int(v x 127) in [0, 127] as D0+ch, m; a control change
// int(v x 127) in [0, 127] as B0+ch, controller, m. A controller number
// outside 0..127 has no MIDI form: nothing is sent.
//
// Not emitted while the transport records its track with auto-monitoring on
// (the live input is heard instead), unless overdubbing an atom not being
// recorded. Hardware controllers do not drive it: mappings are document data,
// and controller input for it is ignored.
//
// Messages: 19 alignment delay, 24 channel, 25 value type, 26 controller
// number, 32 being recorded. Made on the model thread; run on the audio thread.

#include <cstdint>

#include "engine/core/FixedPortsProcessor.h"
#include "tmo/control/MidiParameterEventTarget.h"
#include "tmo/control/ContinuousValueAtomNode.h"

namespace engine {
struct Context;
class EventBufferBase;
struct PortLayout;
struct ProcessorCreationArgument;
}

namespace tmo::core {

class MidiParameterAtomNode : public ContinuousValueAtomNode {
public:
    static constexpr uint32_t CHANNEL_MESSAGE = 24;
    static constexpr uint32_t TYPE_MESSAGE = 25;
    static constexpr uint32_t TYPE_PARAMETER_MESSAGE = 26;
    static constexpr uint32_t IS_BEING_RECORDED_MESSAGE = 32;
    enum ValueType : int32_t { pitchBend = 0, channelPressure = 1, channelController = 2 };

    // Model thread: channel, type, controller and recording flag from `atom`
    // (a MIDI parameter atom; else pitch bend on channel 0).
    explicit MidiParameterAtomNode(EngineObject* atom);

    void processMessage(engine::uint messageId, const engine::Arguments* arguments) override;
    void activate() override;
    engine::ProcessableAndProcessFunc chooseProcessFunc(engine::ProcessableOptions* options) override;
    // Held as every kind holds it; the node wakes.
    void attachAutomationChain(AutomationLaneSequencerChainBase* chain) override;
    void resetReportedAutomationValue() override;
    // The three-lane chain in mode 2; lane 0 rests at 0 for pitch bend and
    // the pedal controllers 64-67. Made in the sequencer (see ValueAtomNode).
    AutomationLaneSequencerChainBase* createAutomationChain() override;
    double getNormalizedValue() override;
    // Ignored: controllers do not drive MIDI parameters.
    void setValueFromController(int32_t, double, EngineObjectNode*, int32_t) override {}
    void flushControllerInput() override {}
    void dropControllerBuffer() override { controllerBuffer = nullptr; }

    // The container that took this node as a child (it sets the link).
    void setContainerNode(MidiParameterEventTarget* node) noexcept { container = node; }
    // The MIDI value of `value` for the current type (see the class comment).
    int32_t midiValueOf(float value) const noexcept;
    // The packed message status | data 1 << 8 | data 2 << 16 of MIDI value m;
    // false when the type or controller has no message.
    bool packedMessage(int32_t midiValue, int32_t& packed) const noexcept;
    bool hasLaneZeroNeutralValue() const noexcept { return laneZeroNeutral; }

    // The block (audio thread).
    void process(const engine::Context* context);

    // Value state besides the continuous kinds'.
    int32_t lastMidiValue = -1;
    int32_t midiChannel = 0;
    bool beingRecorded = false;
    int32_t valueType = pitchBend;
    int32_t typeParameter = 0;

private:
    void updateLaneZeroNeutral() noexcept;
    bool autoMonitoredRecording(const engine::Context* context) const noexcept;

    MidiParameterEventTarget* container = nullptr;
    bool laneZeroNeutral = true;
    float laneZeroNeutralValue = 0;
};

// The MIDI parameter's voice processor: no ports, nothing to do.
class MidiParameterAtomProcessor final : public engine::FixedPortsProcessor<MidiParameterAtomProcessor, 0, 0> {
public:
    MidiParameterAtomProcessor(const engine::PortLayout*, const engine::ProcessorCreationArgument*) {}
    engine::ProcessableAndProcessFunc chooseProcessFunc(engine::ProcessableOptions*) override
    {
        return engine::ProcessableAndProcessFunc::of(this, &MidiParameterAtomProcessor::process);
    }
    void process(const engine::Context*) {}
};

} // namespace tmo::core
