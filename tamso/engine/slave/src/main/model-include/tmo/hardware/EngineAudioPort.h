#pragma once

// EngineAudioPort: one audio port of a connectable device. Changes of its
// name and of its connection target are told to the engine-side device that
// serves the owning device, also when the value did not change (the user
// interface asks again when it wants a port re-wired).
// Threads: the object-manager thread of the configuration connection.

#include "tmo/preferences/EngineAudioPortBase.h"

namespace tmo::preferences {

class AudioHostApiIoDevice;

class EngineAudioPort : public EngineAudioPortBase {
public:
    EngineAudioPort() { setClassTraits(0); }

    // An absent and an empty string are the same value.
    void setPortName(const base::core::String& value) override;
    void setPortIdToConnectTo(const base::core::String& value) override;

private:
    AudioHostApiIoDevice* owningEngineDevice() const;
};

} // namespace tmo::preferences
