/*
 * Stores the selected host API, then loads the audio system of the nearest AudioSystemOwner among
 * its ancestors unless that owner already has an open device.
 */
#include "tmo/hardware/AudioPreferences.h"

#include "base/core/Exception.h"
#include "tmo/hardware/AudioHostApi.h"
#include "tmo/hardware/AudioSystemOwner.h"

namespace tmo::preferences {

void AudioPreferences::setSelectedAudioHostApi(AudioHostApi* target)
{
    AudioPreferencesBase::setSelectedAudioHostApi(target);
    for (modrix::core::ModelObject* ancestor = getParent(); ancestor; ancestor = ancestor->getParent()) {
        if (auto* owner = dynamic_cast<AudioSystemOwner*>(ancestor)) {
            if (!owner->hasOpenAudioDevice()) {
                // A failed load must not undo the selection, so an IOException ends here; other
                // exceptions reach the caller.
                try {
                    owner->loadAudioSystem();
                } catch (const base::core::IOException&) {
                }
            }
            return;
        }
    }
}

} // namespace tmo::preferences
