#pragma once

// AudioHostApi: one audio system the engine can drive (a driver model such as
// JACK, or the clock-driven dummy), as the engine mirrors it from the audio
// preferences.
//
// Aims: the engine configuration loads, lists, opens and unloads every audio
// system through these operations alone; a concrete host API overrides what
// its system needs. Only one host API is loaded at a time (the configuration
// unloads the previous one first).
// Life cycle: created by the object model -> loadApi (loaded) ->
// listSelectableDevices / createIoDevice -> unloadApi (not loaded).
// Threads: the object-manager thread of the configuration connection.

#include <cstdint>

#include "base/core/SmartPtr.h"
#include "tmo/preferences/AudioHostApiBase.h"

namespace tmo::preferences {

class AudioHostApiIoDevice;
class AudioIoDevice;

class AudioHostApi : public AudioHostApiBase {
public:
    // Reports the system's devices with the listing operations of the kind.
    // Default: reports nothing.
    virtual void listSelectableDevices();
    // Loads the system's library or connection; sets `loaded` only on
    // success and may throw base::core::IOException. Default: loaded.
    virtual void loadApi();
    // Default: not loaded.
    virtual void unloadApi();
    // The model device used for output (its kind decides), or null.
    virtual AudioIoDevice* getAudioOutputDevice();
    // Builds the driver-level device for the selected model device, not yet
    // opened; null when the system offers none. May throw
    // base::core::IOException. Default: null.
    virtual base::core::SmartPtr<AudioHostApiIoDevice> createIoDevice(int64_t nativeParentWindowHandle);
    // The model device used for input; default: the output device.
    virtual AudioIoDevice* getAudioInputDevice();
    // The device the engine reports first; the output device in every kind.
    virtual AudioIoDevice* getPrimaryAudioDevice();
    // The user interface's simulated crash of the audio system. Default: nothing.
    virtual void hostApiHook();

    // A kind that reads device metadata overrides this; others ignore the request.
    void updateDeviceMetadata(AudioIoDevice* audioIoDevice) override;

    bool isLoaded() const noexcept { return loaded; }

protected:
    bool loaded = false;
};

} // namespace tmo::preferences
