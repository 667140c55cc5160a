#pragma once

// BooleanValueAtomNode: the node of a switch parameter (a boolean value
// atom: mute, fill, a device's enable, a button). Outport 0 carries its value
// as bool events; the first event always holds the value in force. The block
// is DiscreteValueAtomNode's, with a bool in place of the index.
//
// Modulation turns a switch on or off by a threshold t (0.5; the device-enable
// switch 0.0001, so that the smallest modulation acts): a switch that is on
// stays on while the modulation sum is above -t, one that is off turns on from
// +t. Per voice, one BooleanValueAtomProcessor per voice (only the atoms that
// make processors have them; the special switches never do).
//
// Controllers: x >= 0.5 is on; a step of n turns it on when (value + n) > 0.
// Hardware actions (`performAction`): 0 toggles the user value as of the last
// flush, 1 on, 2 off, any other id nothing; they go through the root's bool
// user-input buffer like controller values.
//
// A new node writes its value in its first block, even when unchanged.
//
// Made on the "Object Manager" thread (the atom's instantiateNode, or a
// holder's own member); run on the audio thread.

#include <cstdint>

#include "tmo/control/DiscreteValueAtomNode.h"
#include "tmo/control/DiscreteValueProcessor.h"
#include "tmo/control/HardwareActionMappingTarget.h"

namespace tmo::core {

class BooleanValueAtomNode : public DiscreteValueAtomNode<bool>, public HardwareActionMappingTarget {
public:
    static constexpr float THRESHOLD = 0.5f;
    static constexpr float DEVICE_ENABLE_THRESHOLD = 0.0001f;
    // Hardware actions.
    static constexpr int32_t TOGGLE_ACTION = 0;
    static constexpr int32_t ON_ACTION = 1;
    static constexpr int32_t OFF_ACTION = 2;

    // Model thread. `value` the atom's value (a holder's own node: its value).
    // Throws the standard bad-allocation exception.
    BooleanValueAtomNode(EngineObject* atom, bool value);

    // Wakes a node that has something to write, then the base.
    void activate() override;
    void resetReportedAutomationValue() override { reportedAutomationValue = false; }
    AutomationLaneSequencerChainBase* createAutomationChain() override;
    void setValueFromController(int32_t inputSourceId, double normalized, EngineObjectNode* mappingsNode,
                                int32_t time) override;
    void stepValueFromController(int32_t inputSourceId, int32_t steps, double lowBound, double highBound,
                                 EngineObjectNode* mappingsNode, int32_t time) override;
    engine::EventBufferBase* getControllerBuffer(EngineObjectNode* mappings) override;
    void performAction(int32_t inputSourceId, int32_t actionId, double amount, int32_t payload, int32_t time,
                       EngineObjectNode* mappings) override;

    bool modulate(bool base, float modulation) const noexcept override;
    void modulateBlock(const float* modulation, uint32_t frames, bool base, bool* out) const noexcept override
    {
        thresholdSwitchValues(modulation, frames, base, getThreshold(), out);
    }
    int32_t outputValueOf(bool value) const noexcept override { return value ? 1 : 0; }
    bool valueOfStored(int32_t stored) const noexcept override { return stored != 0; }

    bool getValue() const noexcept { return userValue; }
    bool isDeviceEnableSwitch() const noexcept { return deviceEnableSwitch; }
    float getThreshold() const noexcept { return deviceEnableSwitch ? DEVICE_ENABLE_THRESHOLD : THRESHOLD; }

protected:
    void readValueInport() override;
    void playEventsPlain(const engine::EventBufferBase& events) override;
    void writeSteadyValue() override;

private:
    // A value from a controller or an action into the lent buffer.
    void queueControllerValue(int32_t inputSourceId, bool value, EngineObjectNode* mappings, int32_t time);

    UserInputSlotClaim userInputClaim{UserInputKind::boolValues};
    bool deviceEnableSwitch = false;
};

// One voice of a switch under per-voice modulation.
class BooleanValueAtomProcessor final : public DiscreteValueProcessor<bool> {
public:
    using DiscreteValueProcessor::DiscreteValueProcessor;
};

} // namespace tmo::core
