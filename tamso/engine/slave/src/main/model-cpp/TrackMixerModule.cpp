#include "tmo/core/TrackMixerModule.h"

#include "tmo/core/CrossfadeModeValueAtom.h"
#include "tmo/core/MuteValueAtom.h"
#include "tmo/core/PanValueAtom.h"
#include "tmo/core/TrackMixerModuleNode.h"
#include "tmo/core/VolumeValueAtom.h"
#include "tmo/core/VuMeterAtom.h"

namespace tmo::core {

EngineObjectNode* TrackMixerModule::instantiateNode()
{
    MixerModuleNode::Setup setup;
    describeNode(setup);
    const int32_t crossfadePosition = getCrossfadeMode() != nullptr ? getCrossfadeMode()->getValue() : 1;
    return new TrackMixerModuleNode(this, setup, nullptr, crossfadePosition);
}

void TrackMixerModule::describeNode(MixerModuleNode::Setup& setup)
{
    if (VolumeValueAtom* volume = getVolume()) {
        setup.volume = volume;
        setup.volumeValue = volume->getValue();
    }
    if (PanValueAtom* pan = getPan()) {
        setup.pan = pan;
        setup.panValue = pan->getValue();
    }
    // The mute, meter and crossfade-mode atoms make no nodes of their own
    // yet: the mixer node starts from their values with nodes of its own.
    if (MuteValueAtom* mute = getMute()) {
        setup.muteValue = mute->getValue();
    }
    if (VuMeterAtom* meter = getVuMeter()) {
        setup.meterChannelSetting = meter->getChannelCount() != nullptr ? meter->getChannelCount()->getNumber() : -1;
    }
    setup.solo = getSolo();
    setup.mutedBySoloInPlace = getMutedBySoloInPlace();
    setup.outputAlignmentCompensationDelay = getOutputAlignmentCompensationDelay();
}

} // namespace tmo::core
