/*
 * Creates the engine node of a track's mixer from the model's settings and crossfade mode, and
 * forwards changes of the output alignment delay.
 */
#include "tmo/track/TrackMixerModule.h"

#include "tmo/core/CrossfadeModeValueAtom.h"
#include "tmo/device/MixerModuleSetup.h"
#include "tmo/track/TrackMixerModuleNode.h"

namespace tmo::core {

EngineObjectNode* TrackMixerModule::instantiateNode()
{
    MixerModuleNode::Setup setup;
    describeNode(setup);
    return new TrackMixerModuleNode(this, setup, getCrossfadeMode());
}

void TrackMixerModule::setOutputAlignmentCompensationDelay(int32_t value)
{
    // The base value is set first, so postOutputAlignmentDelay() reads the new delay from the
    // object.
    TrackMixerModuleBase::setOutputAlignmentCompensationDelay(value);
    postOutputAlignmentDelay(*this);
}

void TrackMixerModule::describeNode(MixerModuleNode::Setup& setup)
{
    describeMixerModule(*this, setup);
}

} // namespace tmo::core
