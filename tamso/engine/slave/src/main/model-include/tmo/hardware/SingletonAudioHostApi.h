#pragma once

// SingletonAudioHostApi: a host API with exactly one device, which it owns.
// Threads: the object-manager thread of the configuration connection.

#include "tmo/preferences/SingletonAudioHostApiBase.h"

namespace tmo::preferences {

class SingletonAudioHostApi : public SingletonAudioHostApiBase {
public:
    AudioIoDevice* getAudioOutputDevice() override;
};

} // namespace tmo::preferences
