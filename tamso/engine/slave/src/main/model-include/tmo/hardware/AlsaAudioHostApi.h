#pragma once

// AlsaAudioHostApi: the audio system of another driver model, kept so that the user interface's preferences mirror whole. It loads, lists no device and opens none.
// Threads: the object-manager thread of the configuration connection.

#include "tmo/preferences/AlsaAudioHostApiBase.h"

namespace tmo::preferences {

class AlsaAudioHostApi : public AlsaAudioHostApiBase {
public:
    AlsaAudioHostApi() { setClassTraits(0); }

    // Sends the begin and finish of an empty listing.
    void listSelectableDevices() override;
};

} // namespace tmo::preferences
