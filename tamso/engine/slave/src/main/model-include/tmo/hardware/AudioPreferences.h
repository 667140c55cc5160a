#pragma once

// AudioPreferences: the user's audio preferences. Selecting another host API
// loads it at once while no audio device is open, so the user interface can
// list its devices before anything opens.
// Threads: the object-manager thread of the configuration connection.

#include "tmo/preferences/AudioPreferencesBase.h"

namespace tmo::preferences {

class AudioPreferences : public AudioPreferencesBase {
public:
    AudioPreferences() { setClassTraits(0); }

    // Stores the selection, then, when the nearest ancestor that owns the
    // audio device has none open, loads the audio system; a load failure is
    // dropped here (the host API's error_message already tells it).
    void setSelectedAudioHostApi(AudioHostApi* target) override;
};

} // namespace tmo::preferences
