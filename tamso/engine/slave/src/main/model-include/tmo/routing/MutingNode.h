#pragma once

// MutingNode: a node whose mute the audio sources of a mute list follow (a
// mixer). The sources below the mixers reach them through this alone.
//
// Read on the audio thread.

namespace tmo::core {

class EngineObjectNode;

class MutingNode {
public:
    // The node whose outport 0 carries the mute state given to the sends.
    virtual EngineObjectNode* getMuteSourceNode() = 0;

protected:
    ~MutingNode() = default;
};

} // namespace tmo::core
