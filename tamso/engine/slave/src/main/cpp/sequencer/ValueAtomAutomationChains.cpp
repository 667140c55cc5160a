// The automation chains of the control area's value kinds (continuous,
// MIDI, switch and integer parameters), made here with the chain classes:
// the nodes declare `createAutomationChain`, the sequencer defines what
// each kind gets.

#include "tmo/control/AbstractIntegerValueAtomNode.h"
#include "tmo/control/BooleanValueAtomNode.h"
#include "tmo/control/DecimalValueAtomNode.h"
#include "tmo/control/MidiParameterAtomNode.h"
#include "tmo/sequencer/DiscreteAutomationLaneSequencerChain.h"
#include "tmo/sequencer/FloatAutomationLaneSequencerChain.h"

namespace tmo::core {

AutomationLaneSequencerChainBase* DecimalValueAtomNode::createAutomationChain()
{
    return makeBuiltChain<FloatAutomationLaneSequencerChain<DecimalValueAtomNode>>(
        this, AutomationLaneSequencerChainBase::decimalValue);
}

AutomationLaneSequencerChainBase* MidiParameterAtomNode::createAutomationChain()
{
    auto* chain = new FloatAutomationLaneSequencerChain<MidiParameterAtomNode>(
        this, AutomationLaneSequencerChainBase::midiParameter);
    chain->mode = AutomationLaneSequencerChainBase::midiParameter;
    try {
        chain->build();
    } catch (...) {
        delete chain;
        throw;
    }
    if (laneZeroNeutral) {
        chain->laneProcessors[0]->hasNeutralValue = true;
        chain->laneProcessors[0]->neutralValue = laneZeroNeutralValue;
    }
    return chain;
}

AutomationLaneSequencerChainBase* BooleanValueAtomNode::createAutomationChain()
{
    return makeBuiltChain<BoolAutomationLaneSequencerChain>(this);
}

AutomationLaneSequencerChainBase* AbstractIntegerValueAtomNode::createAutomationChain()
{
    return makeBuiltChain<EnumAutomationLaneSequencerChain>(this);
}

} // namespace tmo::core
