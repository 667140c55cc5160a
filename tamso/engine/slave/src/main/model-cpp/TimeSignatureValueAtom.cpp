/*
 * Sends the node the whole time signature whenever one of its four values is set. Each setter
 * stores first, because sendSignature reads the values back through the getters.
 */
#include "tmo/core/TimeSignatureValueAtom.h"

#include "tmo/core/NodeReactions.h"
#include "tmo/core/ProcessSettings.h"

namespace tmo::core {

void TimeSignatureValueAtom::setValue(int32_t value)
{
    TimeSignatureValueAtomBase::setValue(value);
    sendSignature();
}

void TimeSignatureValueAtom::setStartTime(double value)
{
    TimeSignatureValueAtomBase::setStartTime(value);
    sendSignature();
}

void TimeSignatureValueAtom::setStartMeasure(int32_t value)
{
    TimeSignatureValueAtomBase::setStartMeasure(value);
    sendSignature();
}

void TimeSignatureValueAtom::setStartTicks(int32_t value)
{
    TimeSignatureValueAtomBase::setStartTicks(value);
    sendSignature();
}

// Changing two values in turn sends two messages, the first still holding the old second value.
// The reader must take the fields in the order added.
void TimeSignatureValueAtom::sendSignature()
{
    reactions::Message message(*this, SIGNATURE_MESSAGE);
    message.addInt32(getValue());
    message.addBeats(getStartTime());
    message.addInt32(getStartMeasure());
    message.addInt32(getStartTicks());
    message.addBool(isAssigningPreset.load(std::memory_order_relaxed));
    message.send();
}

} // namespace tmo::core
