#pragma once

// FloatAutomationLaneSequencerChain: the three-lane automation chain of a
// continuous parameter (decimal value atoms, MIDI parameters, plug-in
// parameters), one instance per target class. See AutomationLaneSequencerChain.h.

#include "tmo/sequencer/AutomationLaneSequencerChain.h"
#include "tmo/sequencer/FloatAutomationEventSequencerProcessor.h"

namespace tmo::core {

template <class Target>
class FloatAutomationLaneSequencerChain
    : public ModulatableAutomationLaneSequencerChain<FloatAutomationLaneSequencerChain<Target>,
                                                     FloatAutomationEventSequencerProcessor, Target,
                                                     FloatAutomationInterpolator> {
public:
    using Base = ModulatableAutomationLaneSequencerChain<FloatAutomationLaneSequencerChain<Target>,
                                                         FloatAutomationEventSequencerProcessor, Target,
                                                         FloatAutomationInterpolator>;

    // Throws the standard bad-allocation exception.
    FloatAutomationLaneSequencerChain(Target* target, int32_t kind) : Base(target, kind) {}
};

} // namespace tmo::core
