#pragma once

// The time-signature automation chain (kind 5) of TimeSignatureValueAtomNode:
// the one-lane discrete chain over signature records. Its step is the
// transport area's own, registered when the node makes its first chain (see
// TimeSignatureValueAtomNode::createAutomationChain).

#include "engine/event/Events.h"
#include "tmo/master/TimeSignatureValueAtomNode.h"
#include "tmo/sequencer/AutomationEventSequencer.h"
#include "tmo/sequencer/DiscreteAutomationLaneSequencerChain.h"

namespace tmo::core {

using TimeSignatureAutomationInterpolator = SimpleAutomationInterpolator<engine::TimeSignatureValue>;

class TimeSignatureAutomationLaneSequencerChain final
    : public NonModulatableAutomationLaneSequencerChain<TimeSignatureAutomationLaneSequencerChain,
                                                        TimeSignatureAutomationEventSequencerProcessor,
                                                        TimeSignatureValueAtomNode, engine::TimeSignatureValue, 20> {
public:
    explicit TimeSignatureAutomationLaneSequencerChain(TimeSignatureValueAtomNode* target)
        : NonModulatableAutomationLaneSequencerChain(target, timeSignature)
    {
    }
};

} // namespace tmo::core
