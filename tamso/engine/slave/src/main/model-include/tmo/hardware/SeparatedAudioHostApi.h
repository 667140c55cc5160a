#pragma once

// SeparatedAudioHostApi: a host API with separate input and output devices.
// Threads: the object-manager thread of the configuration connection.

#include "tmo/preferences/SeparatedAudioHostApiBase.h"

namespace tmo::preferences {

class SeparatedAudioHostApi : public SeparatedAudioHostApiBase {
public:
    // Lists the devices while loaded; a request before loading gets no answer.
    void askEngineToListSelectableDevices() override;
    AudioIoDevice* getAudioOutputDevice() override;
    AudioIoDevice* getAudioInputDevice() override;
};

} // namespace tmo::preferences
