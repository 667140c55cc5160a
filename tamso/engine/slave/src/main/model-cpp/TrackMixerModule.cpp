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
    return new TrackMixerModuleNode(this, setup, getCrossfadeMode());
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
    if (MuteValueAtom* mute = getMute()) {
        setup.mute = mute;
        setup.muteValue = mute->getValue();
    }
    // The meter atom makes no node of its own yet: the mixer's meter starts
    // from its channel setting.
    if (VuMeterAtom* meter = getVuMeter()) {
        setup.meterChannelSetting = meter->getChannelCount() != nullptr ? meter->getChannelCount()->getNumber() : -1;
    }
    setup.solo = getSolo();
    setup.mutedBySoloInPlace = getMutedBySoloInPlace();
    setup.outputAlignmentCompensationDelay = getOutputAlignmentCompensationDelay();
}

} // namespace tmo::core
