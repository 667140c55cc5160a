#pragma once

// AbstractIntegerValueAtomNode: the node of every integer-valued parameter,
// the common base of IntegerValueAtomNode (a plain integer in [min, max]) and
// IndexedValueAtomNode (the position of a chosen item). It holds the value as
// an index in the inclusive range [minimum, maximum] and writes the value
// (`getItemId` of the index) as int events on outport 0; the block is
// DiscreteValueAtomNode's. Modulation is in index units and rounds:
// floor(index + 0.5 + m), clamped to the range. Per voice, one
// AbstractIntegerValueAtomProcessor per voice does the same with the voice's
// modulation.
//
// Hardware controllers: an absolute value x in 0..1 gives
// minimum + floor((maximum - minimum + 1) x); a step of n moves the user
// value as last flushed by n, between the bounds the control gives.
//
// Messages: 2 the user value (index, preset flag), 19 the alignment delay;
// the kinds add their own. Reports: 1 (input source id, index, mappings).
//
// Threads: built on the model thread (the kind's `build` sets the range and
// the first value); everything else on the audio thread.

#include <cstdint>

#include "tmo/control/DiscreteValueAtomNode.h"
#include "tmo/control/DiscreteValueProcessor.h"

namespace tmo::core {

class AbstractIntegerValueAtomNode : public DiscreteValueAtomNode<int32_t> {
public:
    // Model thread. Throws the standard bad-allocation exception.
    explicit AbstractIntegerValueAtomNode(EngineObject* atom);

    // Wakes a node whose automation value was not reported yet, then the base.
    void activate() override;
    void resetReportedAutomationValue() override { reportedAutomationValue = 0; }
    AutomationLaneSequencerChainBase* createAutomationChain() override;
    void setValueFromController(int32_t inputSourceId, double normalized, EngineObjectNode* mappingsNode,
                                int32_t time) override;
    // From the user value as last flushed, so that several steps before a
    // flush do not add up; clamped to the lower bound, then the upper.
    void stepValueFromController(int32_t inputSourceId, int32_t steps, double lowBound, double highBound,
                                 EngineObjectNode* mappingsNode, int32_t time) override;
    engine::EventBufferBase* getControllerBuffer(EngineObjectNode* mappings) override;

    // Index and value: identities here; the indexed kind maps positions to item ids.
    virtual int32_t getItemId(int32_t index) const noexcept { return index; }
    virtual int32_t getIndexOfItemId(int32_t id) const noexcept { return id; }

    // (index - minimum) / (maximum - minimum), clamped to 0..1; 0 for an empty range.
    double normalize(int32_t value) const noexcept override;
    // The index clamped to [minimum, maximum] (minimum wins when it lies above maximum).
    int32_t clampIndex(int64_t index) const noexcept;

    int32_t modulate(int32_t base, float modulation) const noexcept override;
    void modulateBlock(const float* modulation, uint32_t frames, int32_t base, int32_t* out) const noexcept override
    {
        roundDiscreteIndices(modulation, frames, base, minimum, maximum, out);
    }
    int32_t outputValueOf(int32_t value) const noexcept override { return getItemId(value); }
    int32_t valueOfStored(int32_t stored) const noexcept override { return getIndexOfItemId(stored); }

    int32_t getMinimum() const noexcept { return minimum; }
    int32_t getMaximum() const noexcept { return maximum; }

protected:
    // The user value with source 0, then the output holds that single value
    // from the start of the block.
    void initializeValue(int32_t index);
    void readValueInport() override;
    void playEventsPlain(const engine::EventBufferBase& events) override;
    void writeSteadyValue() override { writeOutput(0, automationValue); }
    // The index of a controller's normalized value x: minimum + floor(n x)
    // with n the range's size, formed in single precision and saturated.
    int32_t indexOfNormalized(double x) const noexcept;

    int32_t minimum = 0;
    int32_t maximum = 0;

private:
    UserInputSlotClaim userInputClaim{UserInputKind::intValues};
};

// One voice of an integer or choice parameter under per-voice modulation.
class AbstractIntegerValueAtomProcessor final : public DiscreteValueProcessor<int32_t> {
public:
    using DiscreteValueProcessor::DiscreteValueProcessor;
};

} // namespace tmo::core
