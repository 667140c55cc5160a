/*
 * Holds a float value together with a mono buffer that repeats it. User changes are queued as
 * events in a buffer obtained from the document root, applied later by flushControllerInput, and
 * let go by dropControllerBuffer, which only forgets the pointer.
 */
#include "tmo/core/DecimalValueAtomNode.h"

#include "engine/core/Engine.h"
#include "engine/event/Events.h"
#include "engine/vector/AudioBuffer.h"
#include "tmo/core/TamsoDocumentNode.h"

namespace tmo::core {

namespace {

// Eight samples: a compressed mono buffer repeats its one value through its
// first vector. The buffer itself has room for the largest chunk.
constexpr uint32_t OUTPUT_FRAMES = 8;

} // namespace

DecimalValueAtomNode::DecimalValueAtomNode(EngineObject* atom, double value)
    : ValueAtomNode(atom), value(float(value)), output(engine::EngineConstants::MAX_INTERNAL_BLOCK_SIZE, 1)
{
    flags |= noDelegation;
    setValue(float(value));
}

DecimalValueAtomNode::~DecimalValueAtomNode() = default;

void DecimalValueAtomNode::setValue(float newValue) noexcept
{
    value = newValue;
    // The next call adds to what the buffer holds, so without silencing it first the old value
    // would stay in the sum.
    output.getBuffer()->setSilent();
    output.getBuffer()->add(newValue, OUTPUT_FRAMES);
}

void DecimalValueAtomNode::queueUserValue(TamsoDocumentNode& root, float newValue, int32_t frame)
{
    if (userInput == nullptr) {
        userInput = &root.queueUserInputFloatEvent(this);
    }
    engine::InterpolatedAutomationEvent<float> event{};
    event.time = engine::frameToTime(frame);
    event.value = newValue;
    userInput->append(event);
}

void DecimalValueAtomNode::flushControllerInput()
{
    if (userInput == nullptr) {
        return;
    }
    // Events equal to the current value are skipped: from 0.5, the events 0.5, 0.7, 0.7 count as
    // one applied change.
    for (uint32_t i = 0; i < userInput->count; ++i) {
        const float incoming = userInput->event<engine::InterpolatedAutomationEvent<float>>(i).value;
        if (incoming != value) {
            setValue(incoming);
            ++appliedUserValues;
        }
    }
}

void DecimalValueAtomNode::dropControllerBuffer()
{
    userInput = nullptr;
}

} // namespace tmo::core
