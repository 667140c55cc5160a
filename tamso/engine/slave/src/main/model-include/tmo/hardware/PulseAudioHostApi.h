#pragma once

// PulseAudioHostApi: a sound server this engine does not drive. It never loads (the configuration reports "Error loading audio system"), lists nothing and opens no device.
// Threads: the object-manager thread of the configuration connection.

#include "tmo/preferences/PulseAudioHostApiBase.h"

namespace tmo::preferences {

class PulseAudioHostApi : public PulseAudioHostApiBase {
public:
    PulseAudioHostApi() { setClassTraits(0); }

    void loadApi() override;
    // No device serves output through it.
    AudioIoDevice* getAudioOutputDevice() override;
};

} // namespace tmo::preferences
