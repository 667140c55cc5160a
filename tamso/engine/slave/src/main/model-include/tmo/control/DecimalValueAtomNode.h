#pragma once

// DecimalValueAtomNode: the node of a continuous parameter. Each block it
// writes the parameter's value as a one-channel float buffer on its outport,
// which processors read as a control signal.
//
// What runs per block, in order (one of three process functions, chosen by
// the modulation state: plain, mono-modulated, per-voice):
//  1. the source: a hardware controller's events, else the automation chain's
//     events (unless automation is being written), else the published value;
//  2. smoothing against jumps (engine::SmoothedValue, a quadratic follower
//     with constants from the value range), events played at their times;
//  3. mono modulation mappings, in list order;
//  4. the readout (the shown value as a float at byte 0, the relative-lanes
//     flag at byte 5 of the atom's readout record);
//  5. clamp to [min, max] and conversion from the value's domain into the
//     engine's (plain and mono-modulated); per voice, each voice's
//     DecimalValueProcessor does this for its own modulated copy.
// The plain function puts the node to sleep once its value is steady; every
// message, user value, activation or new mapping wakes it.
//
// Values reach it from the user interface (message 2, `setUserValue`), from
// hardware controllers (`setValueFromController` before the block, then the
// root's `flushControllerInput`) and from automation (the chain's step writes
// the automation value, the published value and the block's events).
//
// Threads: built on the model thread; everything else on the audio thread,
// allocating only when the recorder's list grows.

#include <cstdint>
#include <vector>

#include "engine/dsp/SmoothedValue.h"
#include "engine/port/Outport.h"
#include "tmo/control/ContinuousValueAtomNode.h"

namespace engine {
class AudioBuffer;
class EventBufferBase;
struct Context;
}

namespace tmo::core {

class DecimalValueAtom;
class DecimalValueProcessor;

class DecimalValueAtomNode : public ContinuousValueAtomNode {
public:
    // Model to node.
    static constexpr uint32_t VALUE_MESSAGE = 2;
    static constexpr uint32_t MIN_MESSAGE = 3;
    static constexpr uint32_t MAX_MESSAGE = 4;
    static constexpr uint32_t DOMAIN_MESSAGE = 5;
    static constexpr uint32_t ENGINE_DOMAIN_MESSAGE = 6;
    static constexpr uint32_t VALUE_ORIGIN_MESSAGE = 7;
    static constexpr uint32_t SMOOTHING_MESSAGE = 8;
    static constexpr uint32_t DEFAULT_VALUE_MESSAGE = 9;
    // The readout record: the shown value (float) at byte 0, the relative-lanes
    // flag at byte 5.
    static constexpr uint32_t READOUT_BYTES = 6;
    // Sources of a user value (`setUserValue`).
    enum Source : int32_t {
        fromBuild = 0,
        fromUserInterface = 1,
        fromPresetOrController = 2, // a preset being assigned, a controller or a settable input
    };
    // Smoothing constants: exp(7 - ln(rate)) / |range|, |range| x 0.1 / rate.
    static constexpr double FOLLOW_EXPONENT = 7.0;
    static constexpr float MINIMUM_STEP_PER_SECOND = 0.1f;

    // Model thread, inside the atom's instantiateNode: `value` the atom's
    // value; range, domains and smoothing from its value type when `atom` is a
    // decimal value atom (else 0..1, linear, smoothing on). Throws the
    // standard bad-allocation exception.
    DecimalValueAtomNode(EngineObject* atom, double value);
    ~DecimalValueAtomNode() override;

    engine::Outport* getOutport(engine::uint port) override { return port == 0 ? &output : nullptr; }
    // The voice processors (atom-node base), then the smoothing constants and
    // the atom's value as the start.
    void build() override;
    // 2-9 and 19 here; every id then also goes to the value-atom base.
    void processMessage(engine::uint messageId, const engine::Arguments* arguments) override;
    // Wakes a node whose automation value was not reported yet, then the base.
    void activate() override;
    engine::ProcessableAndProcessFunc chooseProcessFunc(engine::ProcessableOptions* options) override;
    engine::Outport* getVoiceOutport(uint32_t port, uint32_t voice) override;

    void connectVoiceProcessor(engine::Processor* processor) override;
    void setVoiceModulationMode(bool polyphonic) override;
    void resetReportedAutomationValue() override;
    AutomationLaneSequencerChainBase* createAutomationChain() override;
    double getNormalizedValue() override;
    void setValueFromController(int32_t inputSourceId, double normalized, EngineObjectNode* mappingsNode,
                                int32_t time) override;
    void flushControllerInput() override;
    void dropControllerBuffer() override;

    // The root's float user-input buffer for this node in this chunk.
    virtual engine::EventBufferBase* getControllerBuffer(ValueAtomUserInputRoot* documentNode);
    // A controller event at `time` (24.8): replaces the value of an event at
    // the same time, drops an unchanged value, else appends (growing the buffer).
    virtual void appendControllerEvent(engine::EventBufferBase& buffer, float value, int32_t time);

    // See the source for the steps (recording, automation value, published
    // value and its readout, the reported automation value).
    void setUserValue(float value, int32_t source, int32_t time);
    // Plays the block's events into the output at their times.
    void playAutomationEvents(const engine::Context* context, const engine::EventBufferBase& events);

    // The value at once, without smoothing (the build's path, and the engine's own
    // settings). Audio thread.
    void setValue(float value);
    // A value set by hand at `frame` of the chunk, through the root's buffer.
    void queueUserValue(ValueAtomUserInputRoot& root, float value, int32_t frame);
    float getValue() const noexcept { return userValue; }
    const engine::AudioBuffer& getOutputBuffer() const noexcept { return *output.getBuffer(); }
    // User values applied from controller buffers so far (a diagnostic).
    uint32_t getAppliedUserValueCount() const noexcept { return appliedUserValues; }
    // Writes the shown value and the relative-lanes flag into the readout record.
    void writeReadout(float shown) noexcept;

    // Value state besides the continuous kinds' (the automation chain's step reads these).
    double min = 0;
    double max = 1;
    int32_t domain = 0;
    int32_t engineDomain = 0;
    engine::SmoothedValue smoother;
    double smoothingRate = 48000;
    double followExponent = FOLLOW_EXPONENT;
    double minimumStepPerSecond = double(MINIMUM_STEP_PER_SECOND);
    double range = 1;
    double inverseRange = 1;
    int32_t valueOrigin = 0;
    double defaultValue = 0;
    uint64_t lastBlock = 0;
    // Set by the settable kind when its event inport has a source: the plain
    // function then never sleeps.
    bool settableInputConnected = false;

protected:
    // Step 2 of a block: the settable kind's event inport. Nothing here.
    virtual void readSettableInput() {}
    // The per-block functions.
    void processPlain(const engine::Context* context);
    void processMonoModulated(const engine::Context* context);
    void processPerVoice(const engine::Context* context);

private:
    // Steps 1-3 of a block; answers whether the output ended as a constant.
    bool produceValue(const engine::Context* context);
    void finishBlock(const engine::Context* context, bool clampAndConvert);
    void writeShownValue(bool perVoice, uint32_t frames);
    void runVoiceProcessors(const engine::Context* context);
    void updateSmoothingConstants();
    double normalize(double value) const noexcept;
    float clampToRange(float value) const noexcept;
    void fillOutputConstant(float value) noexcept;

    engine::AudioOutport output;
    uint32_t appliedUserValues = 0;
    bool smoothingEnabled = true;
    UserInputSlotClaim userInputClaim{UserInputKind::floatValues};
    friend class DecimalValueProcessor;
};

} // namespace tmo::core
