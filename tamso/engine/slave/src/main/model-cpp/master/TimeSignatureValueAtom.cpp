/*
 * Keeps a time signature and its node in step in both directions. The setters store their value
 * and then send the whole signature, so a message holds all the fields whichever one changed.
 * Signatures reported by the node come back through handleNodeMessage().
 */
#include "tmo/master/TimeSignatureValueAtom.h"

#include "engine/core/Arguments.h"
#include "tmo/engine/BeatTimeConversion.h"
#include "tmo/engine/NodeReactions.h"
#include "tmo/component/ProcessSettings.h"
#include "tmo/master/TimeSignatureValueAtomNode.h"

namespace tmo::core {

EngineObjectNode* TimeSignatureValueAtom::instantiateNode()
{
    return new TimeSignatureValueAtomNode(
        this, TimeSignatureValueAtomNode::makeRecord(uint32_t(getValue()), beatsToBeatTime(getStartTime()),
                                                     getStartMeasure(), getStartTicks(), false));
}

void TimeSignatureValueAtom::handleNodeMessage(uint32_t messageId, engine::ArgumentsToObject* arguments)
{
    // Five arguments are read, so a shorter report is not applied. Beat time is fixed point with
    // 32 fractional bits: 6442450944 becomes 1.5 beats. The base class gets the message in either
    // case.
    if (messageId == TimeSignatureValueAtomNode::PLAYED_REPORT && arguments != nullptr && arguments->count >= 5) {
        setValueFromAutomationPlayback(arguments->getInt(0), double(arguments->getBeatTime(1)) / 4294967296.0,
                                       arguments->getInt(2), arguments->getInt(3), arguments->getBool(4));
    }
    TimeSignatureValueAtomBase::handleNodeMessage(messageId, arguments);
}

void TimeSignatureValueAtom::setValue(int32_t value)
{
    // The base setter must run first, because sendSignature() reads the values back through the
    // getters.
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

// Changing several fields in a row sends one message per setter call, the earlier ones still
// holding the old values of fields not yet set.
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
