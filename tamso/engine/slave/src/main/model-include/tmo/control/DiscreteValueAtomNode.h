#pragma once

// DiscreteValueAtomNode<T>: what the nodes of switches (T = bool) and of
// integer and choice parameters (T = int32_t, an index) share. Outport 0 is a
// discrete-parameter outport of timed value events (int events 25, bool
// events 26); inport 0 lets another processor drive the user value.
//
// What runs per block (one of three process functions, chosen by the
// modulation state: plain, modulated, per-voice):
//  1. carry-over: the outport keeps its last event, stamped INT_MIN, so a
//     reader always finds the value in force; an unchanged value adds no
//     event;
//  2. the value inport: a new value there becomes the user value (source 2),
//     is reported to the model (1, input source 0) and written at time 0;
//  3. the block's events (a controller buffer, else the chain's events unless
//     automation is being written) are played at their times, else the
//     automation value is written; the modulated functions add the mono
//     mappings and round (integers: floor(v + 0.5 + m) clamped to the range)
//     or threshold (switches: on stays on above -t, off turns on from +t);
//  4. the readout: the last output (an index; a switch 0 or 1) as an int32 at
//     byte 0 of the record;
//  5. the idle check: with nothing that can change the output (no mapping,
//     chain, inport connection or new event) the node sleeps until a user
//     value, a connection or an activation wakes it.
// The per-voice function then runs the voice processors of the active voices
// (DiscreteValueProcessor), which round or threshold their own modulation.
//
// Hardware controllers write into a user-input buffer the root lends for the
// chunk (`setValueFromController`, `stepValueFromController`); the root's
// `flushControllerInput` applies the events that differ from the user value,
// reports the final value (1) and keeps the buffer to be played at the
// events' times when it holds two or more.
//
// Threads: built on the model thread; everything else on the audio thread,
// allocating nothing.

#include <cstdint>
#include <memory>

#include "engine/dsp/DiscreteValueKernels.h"
#include "engine/event/EventBuffer.h"
#include "engine/event/Events.h"
#include "engine/port/Inport.h"
#include "engine/port/Outport.h"
#include "tmo/engine/SaturatingCast.h"
#include "tmo/control/ValueAtomNode.h"

namespace engine {
struct Context;
}

namespace tmo::core {

using engine::roundDiscreteIndex;
using engine::roundDiscreteIndices;
using engine::thresholdSwitchValues;

template <class T>
struct DiscreteValueKind;
template <>
struct DiscreteValueKind<int32_t> {
    using OutputEvent = engine::IntEvent;
    using AutomationEvent = engine::AutomationEvent<int32_t>;
    static constexpr engine::PortType OUTPUT_CODE = 25;
    static constexpr engine::PortType INPUT_CODE = 13;
};
template <>
struct DiscreteValueKind<bool> {
    using OutputEvent = engine::BoolEvent;
    using AutomationEvent = engine::AutomationEvent<bool>;
    static constexpr engine::PortType OUTPUT_CODE = 26;
    static constexpr engine::PortType INPUT_CODE = 8;
};

// The value of the last event of `events`, read by the buffer's own kind
// (float, int, bool, automation events; a plain event's first payload byte);
// false for an empty buffer or a kind without a value.
bool lastEventValue(const engine::EventBufferBase& events, double& value) noexcept;

template <class T>
class DiscreteValueAtomNode : public ValueAtomNode {
public:
    using Kind = DiscreteValueKind<T>;
    using OutputEvent = typename Kind::OutputEvent;
    using AutomationEvent = typename Kind::AutomationEvent;

    // Sources of a user value (`setUserValue`).
    enum Source : int32_t {
        fromBuild = 0,
        fromUserInterface = 1,    // a model change or flushed controller input
        fromPresetOrInport = 2,   // a preset being assigned, or the value inport
    };
    // The user value set from the model (the value, then whether a preset is
    // being assigned).
    static constexpr uint32_t VALUE_MESSAGE = 2;
    // The readout record: the output index (0 or 1) as an int32 at byte 0.
    static constexpr uint32_t READOUT_BYTES = 4;
    static constexpr uint16_t OUTPUT_CAPACITY = 64;

    // Model thread. Throws the standard bad-allocation exception.
    explicit DiscreteValueAtomNode(EngineObject* atom);
    ~DiscreteValueAtomNode() override;

    // Outport 0: the value outport.
    engine::Outport* getOutport(engine::uint port) override { return port == 0 ? &output : nullptr; }
    // The value inport; a connection wakes the node.
    void connectInport(engine::uint port, const engine::Outport* outport) override;
    // With several voices, that voice processor's proxy; else the value outport.
    engine::Outport* getVoiceOutport(uint32_t port, uint32_t voice) override;
    engine::ProcessableAndProcessFunc chooseProcessFunc(engine::ProcessableOptions* options) override;
    void deactivate() override;
    // The value message (the value, then whether a preset is being assigned)
    // and the automation's alignment delay; the rest goes to the value-atom base.
    void processMessage(engine::uint messageId, const engine::Arguments* arguments) override;

    void connectVoiceProcessor(engine::Processor* processor) override;
    void setVoiceModulationMode(bool polyphonic) override;
    double getNormalizedValue() override;
    bool isStepped() const override { return true; }
    void flushControllerInput() override;
    void dropControllerBuffer() override { controllerBuffer = nullptr; }

    // The root's user-input buffer of this kind for this node in this chunk.
    virtual engine::EventBufferBase* getControllerBuffer(EngineObjectNode* mappings) = 0;
    // The common rule: an event at the same time as the last takes its place;
    // a value equal to the last adds nothing; else it is appended.
    virtual void appendControllerEvent(engine::EventBufferBase& buffer, T value, int32_t time);

    // See the source for the steps (recording, automation value, readout of
    // an inactive node, the reported automation value).
    void setUserValue(T value, int32_t source, int32_t time);
    // Writes `value` at `time` (24.8) unless it is the last output already.
    void writeOutput(int32_t time, T value);
    // The carry-over of the value outport.
    // With nothing to name (a choice without items) the outport empties
    // rather than keep an id the list no longer holds.
    void carryOver() noexcept
    {
        if (canWriteOutput()) {
            output.carryOverLastEvent();
        } else {
            outputEvents().clear();
        }
    }
    // Whether the automation lane holds the parameter in this chunk.
    bool laneHolds() const noexcept;
    // The value the user sees: the last controller event, else the lane's, else the user value.
    T shownValue() const noexcept;
    // The value normalized to 0..1 (switches: 0 or 1).
    virtual double normalize(T value) const noexcept;

    // The modulated value of `base` at modulation m (the voices use it too).
    virtual T modulate(T base, float modulation) const noexcept = 0;
    // `modulate` over n frames of a full-rate modulation (the vectorised step).
    virtual void modulateBlock(const float* modulation, uint32_t frames, T base, T* out) const noexcept = 0;
    // The int32 stored for a value in the output (the item id of an index).
    virtual int32_t outputValueOf(T value) const noexcept = 0;
    // The value of an int32 stored in the output (the index of an item id).
    virtual T valueOfStored(int32_t stored) const noexcept = 0;

    // The output events of the value outport.
    engine::EventBufferBase& outputEvents() const noexcept { return *output.getBuffer(); }
    const engine::EventInport& getValueInport() const noexcept { return valueInport; }

    // The readout record: the value as an int32 at byte 0.
    void writeReadout(int32_t value) noexcept;

    // Value state (the lane step and the tests read and write these).
    T userValue{};
    T automationValue{};
    T reportedAutomationValue{};
    engine::EventBufferBase* controllerBuffer = nullptr;
    int32_t inputSourceId = 0;
    EngineObjectNode* mappingsNode = nullptr;
    T lastOutput{};
    bool forceOutput = false; // the next block writes even an unchanged value

protected:
    // The per-block functions.
    void processPlain(const engine::Context* context);
    void processModulated(const engine::Context* context);
    void processPerVoice(const engine::Context* context);

    // The kinds' steps of a block.
    // Step 2 of every function.
    virtual void readValueInport() = 0;
    // The plain function's events (the manual override not set).
    virtual void playEventsPlain(const engine::EventBufferBase& events) = 0;
    // The plain function without events.
    virtual void writeSteadyValue() = 0;
    // Whether an output event can be written at all (a choice without items cannot).
    virtual bool canWriteOutput() const noexcept { return true; }
    // The event list of the block: controller events, else the chain's.
    const engine::EventBufferBase* blockEvents() const noexcept;
    // The last node event's value at the value inport, as the source's kind gives it.
    bool lastInportValue(int32_t& value) const noexcept;
    // The readout (the last output) and the idle check; then the block's events are forgotten.
    void finishBlock();
    void runVoiceProcessors(const engine::Context* context);
    // The modulation of the mono mappings for this block into `modulation`.
    void sumMonoModulation(const engine::Context* context);

    engine::EventInport valueInport;
    engine::DiscreteParameterOutport output;
    engine::AudioOutport modulation;            // the block's modulation sum, made once
    std::unique_ptr<T[]> modulated;             // the block's modulated values, made once
};

extern template class DiscreteValueAtomNode<int32_t>;
extern template class DiscreteValueAtomNode<bool>;

} // namespace tmo::core
