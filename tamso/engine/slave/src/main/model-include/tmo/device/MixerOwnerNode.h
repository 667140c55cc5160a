#pragma once

// The node of a channel that owns a mixer module (a track's): a device
// chain's mixer module binds its effective mute to that mixer's mute. The
// track node implements it, from the area above the devices.

namespace tmo::core {

class MixerModuleNode;

class MixerOwnerNode {
public:
    // The channel's mixer node, or none.
    virtual MixerModuleNode* getOwnedMixer() const noexcept = 0;

protected:
    ~MixerOwnerNode() = default;
};

} // namespace tmo::core
