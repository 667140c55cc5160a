#pragma once

// DeviceChainMixerModule: the channel strip that ends a nested device chain.
// Its node (DeviceChainMixerModuleNode) mutes its sends when its own mute or
// the enclosing track's mute is on; the track binding is made at the end of
// the object-manager event in which the node was made (BindToTrackRunnable).

#include "base/core/SmartPtr.h"
#include "base/core/Thread.h"
#include "tmo/core/DeviceChainMixerModuleBase.h"

namespace tmo::core {

class TrackBase;

class DeviceChainMixerModule : public DeviceChainMixerModuleBase {
public:
    DeviceChainMixerModule() { setClassTraits(0); }

    EngineObjectNode* instantiateNode() override;
    // Stores the value and posts it with its delay line (postOutputAlignmentDelay).
    void setOutputAlignmentCompensationDelay(int32_t value) override;
};

// Connects the module node's effective mute to the track mixer's mute, when
// both nodes exist by the time it runs: through a message the audio thread
// applies, or at once while no engine runs the nodes. Holds both objects
// counted.
class BindToTrackRunnable final : public base::core::Runnable {
public:
    BindToTrackRunnable(DeviceChainMixerModule* module, TrackBase* track);
    ~BindToTrackRunnable() override;

    // Object-manager thread, at the end of the event.
    void run() override;

private:
    base::core::SmartPtr<DeviceChainMixerModule> module;
    base::core::SmartPtr<TrackBase> track;
};

} // namespace tmo::core
