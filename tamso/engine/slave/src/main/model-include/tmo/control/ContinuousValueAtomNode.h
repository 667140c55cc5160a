#pragma once

// ContinuousValueAtomNode: what the nodes of continuous parameters share
// (decimal value atoms, MIDI parameters, plug-in parameters): the value state
// the three-lane automation chain's step reads and writes, the value the
// user sees, and the hand-over of a new user value. The kinds hold the range,
// the output, the readout and the process function. Audio thread, built on
// the model thread.

#include <cstdint>

#include "tmo/control/ValueAtomNode.h"

namespace engine {
class EventBufferBase;
}

namespace tmo::core {

class ContinuousValueAtomNode : public ValueAtomNode {
public:
    // The unset marker of the user, automation and published values.
    static constexpr float UNSET = -9999.123f;

    using ValueAtomNode::ValueAtomNode;

    // The last controller value of the chunk, else the automation value while
    // absolute automation plays and neither the manual override nor a write
    // keeps the value, else the user value.
    float shownValue() const noexcept;

    // Value state (the automation chain's step and the recorder read and write these).
    float userValue = UNSET;
    float automationValue = UNSET;
    float reportedAutomationValue = UNSET;
    float publishedValue = UNSET;
    uint8_t relativeLanesFlag = 0;
    engine::EventBufferBase* controllerBuffer = nullptr;
    int32_t inputSourceId = 0;
    EngineObjectNode* mappingsNode = nullptr;

protected:
    // A new user value, which wakes the node: the automation value follows
    // it unless absolute automation plays (`absolutePlays`, unless
    // `building`), and it is published unless a lane holds the parameter
    // while the transport plays (`playing`) and nothing keeps the value.
    // Answers whether it was published (the kind then shows it).
    bool takeUserValue(float value, bool building, bool playing, bool absolutePlays) noexcept;
    // Forgets the automation value last reported; under the manual override
    // the user value is published again. Answers whether it was (the kind
    // then shows it).
    bool forgetReportedAutomationValue() noexcept;
};

} // namespace tmo::core
