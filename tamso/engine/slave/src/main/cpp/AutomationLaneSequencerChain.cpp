/*
 * Holds the chain's output event buffer from construction to destruction and asks the lanes'
 * interpolators in turn whether one is active, stopping at the first hit; a chain without lanes
 * answers false.
 */
#include "tmo/core/AutomationLaneSequencerChain.h"

namespace tmo::core {

AutomationLaneSequencerChainBase::AutomationLaneSequencerChainBase(int32_t kind)
    : kind(kind), output(engine::EventBufferBase::create(17, OUTPUT_CAPACITY))
{
}

AutomationLaneSequencerChainBase::~AutomationLaneSequencerChainBase()
{
    delete output;
}

bool AutomationLaneSequencerChainBase::anyInterpolatorActive() const noexcept
{
    for (uint32_t lane = 0; lane < getLaneCount(); ++lane) {
        if (getInterpolator(lane)->isActive()) {
            return true;
        }
    }
    return false;
}

} // namespace tmo::core
