#pragma once

// CombinedAudioHostApi: a host API whose devices carry inputs and outputs
// together; the selected device serves both.
// Threads: the object-manager thread of the configuration connection.

#include "tmo/preferences/CombinedAudioHostApiBase.h"

namespace tmo::preferences {

class CombinedAudioHostApi : public CombinedAudioHostApiBase {
public:
    // Lists the devices while loaded; a request before loading gets no answer.
    void askEngineToListSelectableDevices() override;
    AudioIoDevice* getAudioOutputDevice() override;
};

} // namespace tmo::preferences
