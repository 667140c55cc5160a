#pragma once

// DeviceChain: the ordered devices of a track or of a nested chain. Its node
// (DeviceChainNode) runs the playing devices ("playback_devices", its
// children of kind 0) in order; "devices" only makes sure every listed
// device has a node. The node reports the loudest note-on of a block while
// "observe_input_events" is set; the chain passes it on to the user
// interface ("event_played_on_engine").

#include "tmo/core/DeviceChainBase.h"

namespace tmo::core {

class DeviceChain : public DeviceChainBase {
public:
    DeviceChain() { setClassTraits(0); }

    EngineObjectNode* instantiateNode() override;
    // Report 0 (a float velocity): "event_played_on_engine". Other ids are ignored.
    void handleNodeMessage(uint32_t messageId, engine::ArgumentsToObject* arguments) override;
};

} // namespace tmo::core
