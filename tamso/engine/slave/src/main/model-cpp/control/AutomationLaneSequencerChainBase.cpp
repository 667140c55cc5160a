/*
 * Owns one output event buffer from construction to destruction, and tells callers whether one of
 * the lanes still has an interpolator in motion.
 */
#include "tmo/control/AutomationLaneSequencerChainBase.h"

namespace tmo::core {

AutomationLaneSequencerChainBase::AutomationLaneSequencerChainBase(int32_t kind, uint32_t outputCode)
    : kind(kind), output(engine::EventBufferBase::create(outputCode, OUTPUT_CAPACITY))
{
}

AutomationLaneSequencerChainBase::~AutomationLaneSequencerChainBase()
{
    delete output;
}

bool AutomationLaneSequencerChainBase::anyInterpolatorActive() const noexcept
{
    // Stops at the first active lane; with no lanes the answer is false.
    for (uint32_t lane = 0; lane < getLaneCount(); ++lane) {
        if (getInterpolator(lane)->isActive()) {
            return true;
        }
    }
    return false;
}

} // namespace tmo::core
