#pragma once

// ConnectableAudioIoDevice: the device of a host API that wires it into a
// sound server's port graph. Its engine audio ports are told to the
// engine-side device that serves it (the link of AudioIoDevice): a port is
// announced after it was inserted and withdrawn before it is removed.
// Threads: the object-manager thread of the configuration connection; a
// device that needs the ports on the audio thread hands them over itself.

#include "tmo/preferences/ConnectableAudioIoDeviceBase.h"

namespace tmo::preferences {

class ConnectableAudioIoDevice : public ConnectableAudioIoDeviceBase {
public:
    void insertIntoEngineAudioInPorts(EngineAudioPort* item, uint64_t index) override;
    void removeFromEngineAudioInPorts(EngineAudioPort* item, uint64_t index, bool releasing) override;
    void insertIntoEngineAudioOutPorts(EngineAudioPort* item, uint64_t index) override;
    void removeFromEngineAudioOutPorts(EngineAudioPort* item, uint64_t index, bool releasing) override;
};

} // namespace tmo::preferences
