#pragma once

// CoreAudioHostApi: the audio system of another operating system. It never loads (the configuration reports "Error loading audio system") and opens no device.
// Threads: the object-manager thread of the configuration connection.

#include "tmo/preferences/CoreAudioHostApiBase.h"

namespace tmo::preferences {

class CoreAudioHostApi : public CoreAudioHostApiBase {
public:
    CoreAudioHostApi() { setClassTraits(0); }

    void loadApi() override;
    // Sends only the finish of a listing.
    void listSelectableDevices() override;
};

} // namespace tmo::preferences
