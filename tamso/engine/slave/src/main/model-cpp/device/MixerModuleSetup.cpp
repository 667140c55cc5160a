/*
 * Copies the state of a mixer module into the setup record for its node: volume, pan and mute each
 * give their atom and its present value, followed by the solo flags and the alignment delay. An
 * atom the mixer does not have leaves its setup fields as the caller set them.
 */
#include "tmo/device/MixerModuleSetup.h"

#include "tmo/core/ChannelCount.h"
#include "tmo/core/MuteValueAtom.h"
#include "tmo/core/PanValueAtom.h"
#include "tmo/core/VolumeValueAtom.h"
#include "tmo/analysis/VuMeterAtom.h"

namespace tmo::core {

void describeMixerModule(MixerModuleBase& mixer, MixerModuleNode::Setup& setup)
{
    if (VolumeValueAtom* volume = mixer.getVolume()) {
        setup.volume = volume;
        setup.volumeValue = volume->getValue();
    }
    if (PanValueAtom* pan = mixer.getPan()) {
        setup.pan = pan;
        setup.panValue = pan->getValue();
    }
    if (MuteValueAtom* mute = mixer.getMute()) {
        setup.mute = mute;
        setup.muteValue = mute->getValue();
    }
    // The meter atom makes no node of its own yet: the mixer's meter starts
    // from its channel setting.
    if (VuMeterAtom* meter = mixer.getVuMeter()) {
        // A meter without a channel count atom is recorded as -1.
        setup.meterChannelSetting = meter->getChannelCount() != nullptr ? meter->getChannelCount()->getNumber() : -1;
    }
    setup.solo = mixer.getSolo();
    setup.mutedBySoloInPlace = mixer.getMutedBySoloInPlace();
    setup.outputAlignmentCompensationDelay = mixer.getOutputAlignmentCompensationDelay();
}

} // namespace tmo::core
