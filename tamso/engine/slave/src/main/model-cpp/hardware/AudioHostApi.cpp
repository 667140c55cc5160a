/*
 * Supplies the default behaviour of an audio host API and the device lookups of its combined,
 * separated and singleton forms. The base has no device of its own, and its input and primary
 * lookups go through getAudioOutputDevice, so overriding that one method serves all three. The
 * separated form also overrides the input lookup, because it selects input and output
 * independently.
 */
#include "tmo/hardware/AudioHostApi.h"

#include "tmo/hardware/AudioHostApiIoDevice.h"
#include "tmo/hardware/AudioIoDevice.h"
#include "tmo/hardware/CombinedAudioHostApi.h"
#include "tmo/hardware/SeparatedAudioHostApi.h"
#include "tmo/hardware/SingletonAudioHostApi.h"

namespace tmo::preferences {

void AudioHostApi::listSelectableDevices() {}

void AudioHostApi::loadApi()
{
    loaded = true;
}

void AudioHostApi::unloadApi()
{
    loaded = false;
}

AudioIoDevice* AudioHostApi::getAudioOutputDevice()
{
    return nullptr;
}

base::core::SmartPtr<AudioHostApiIoDevice> AudioHostApi::createIoDevice(int64_t)
{
    return nullptr;
}

AudioIoDevice* AudioHostApi::getAudioInputDevice()
{
    return getAudioOutputDevice();
}

AudioIoDevice* AudioHostApi::getPrimaryAudioDevice()
{
    return getAudioOutputDevice();
}

void AudioHostApi::hostApiHook() {}

void AudioHostApi::updateDeviceMetadata(AudioIoDevice*) {}

void CombinedAudioHostApi::askEngineToListSelectableDevices()
{
    // Listing needs a loaded API: before loadApi, or after unloadApi, the request is dropped
    // without an error.
    if (loaded) {
        listSelectableDevices();
    }
}

AudioIoDevice* CombinedAudioHostApi::getAudioOutputDevice()
{
    return getSelectedAudioDevice();
}

void SeparatedAudioHostApi::askEngineToListSelectableDevices()
{
    if (loaded) {
        listSelectableDevices();
    }
}

AudioIoDevice* SeparatedAudioHostApi::getAudioOutputDevice()
{
    return getSelectedAudioOutputDevice();
}

AudioIoDevice* SeparatedAudioHostApi::getAudioInputDevice()
{
    return getSelectedAudioInputDevice();
}

AudioIoDevice* SingletonAudioHostApi::getAudioOutputDevice()
{
    return getAudioDevice();
}

} // namespace tmo::preferences
