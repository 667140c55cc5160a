/*
 * Makes the track mixer's node from a setup that describeNode fills through the shared
 * describeMixerModule.
 */
#include "tmo/core/TrackMixerModule.h"

#include "tmo/core/CrossfadeModeValueAtom.h"
#include "tmo/core/MixerModuleSetup.h"
#include "tmo/core/TrackMixerModuleNode.h"

namespace tmo::core {

EngineObjectNode* TrackMixerModule::instantiateNode()
{
    MixerModuleNode::Setup setup;
    describeNode(setup);
    // Without a crossfade mode atom the position is 1; otherwise it is the atom's value at
    // creation.
    const int32_t crossfadePosition = getCrossfadeMode() != nullptr ? getCrossfadeMode()->getValue() : 1;
    return new TrackMixerModuleNode(this, setup, nullptr, crossfadePosition);
}

void TrackMixerModule::describeNode(MixerModuleNode::Setup& setup)
{
    describeMixerModule(*this, setup);
}

} // namespace tmo::core
