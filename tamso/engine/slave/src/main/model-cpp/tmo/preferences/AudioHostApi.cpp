/*
 * Supplies the default behaviour of an audio host API and the device choice of its variants.
 * Unless a subclass says otherwise, input and primary device both fall back to the output device,
 * so naming one device can be enough. Listing devices is passed on only between `loadApi` and
 * `unloadApi`.
 */
#include "tmo/preferences/AudioHostApi.h"

#include "tmo/preferences/AudioHostApiIoDevice.h"
#include "tmo/preferences/AudioIoDevice.h"
#include "tmo/preferences/CombinedAudioHostApi.h"
#include "tmo/preferences/SeparatedAudioHostApi.h"
#include "tmo/preferences/SingletonAudioHostApi.h"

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
    // With a single device for both directions, input follows output. The separated variant
    // overrides this to return its own input selection.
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
    // Before the API is loaded the request is dropped, not kept for later.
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
