// The device chain's mixer module: its node and the binding to the track's mute.

#include <memory>

#include "modrix/core/ObjectManager.h"
#include "tmo/device/DeviceChainMixerModule.h"
#include "tmo/device/DeviceChainMixerModuleNode.h"
#include "tmo/core/EngineDeviceChainAudioSource.h"
#include "tmo/core/EngineDeviceChainAudioSourceWithCompensationDelay.h"
#include "tmo/track/MixerModuleSetup.h"
#include "tmo/track/Track.h"
#include "tmo/track/TrackMixerModuleNode.h"
#include "tmo/track/TrackNode.h"

namespace tmo::core {

EngineObjectNode* DeviceChainMixerModule::instantiateNode()
{
    MixerModuleNode::Setup setup;
    describeMixerModule(*this, setup);
    DeviceChainMixerModuleNode::Sources sources;
    sources.preFader = getPreFaderAudioOutputSource();
    sources.postFader = getPostFaderAudioOutputSource();
    sources.postFaderWithCompensation = getPostFaderAudioOutputSourceWithCompensationDelay();
    auto* node = new DeviceChainMixerModuleNode(this, setup, sources);
    // The track's mute is bound once this event's nodes all exist.
    if (modrix::core::ObjectManager* manager = modrix::core::ObjectManager::findObjectManager(this)) {
        auto binding = std::make_shared<BindToTrackRunnable>(this, Track::enclosingTrack(this));
        manager->runAtEndOfEvent([binding] { binding->run(); });
    }
    return node;
}

BindToTrackRunnable::BindToTrackRunnable(DeviceChainMixerModule* module, Track* track) : module(module), track(track)
{
}

BindToTrackRunnable::~BindToTrackRunnable() = default;

void BindToTrackRunnable::run()
{
    if (module == nullptr || track == nullptr) {
        return;
    }
    auto* moduleNode = dynamic_cast<DeviceChainMixerModuleNode*>(module->getNode());
    auto* trackNode = dynamic_cast<TrackNode*>(track->getNode());
    if (moduleNode == nullptr || trackNode == nullptr || trackNode->getMixer() == nullptr) {
        return;
    }
    moduleNode->bindTrackMute(trackNode->getMixer()->muteSourceOutport());
}

} // namespace tmo::core
