// The device chain's mixer module: its node and the binding to the track's mute.

#include <memory>

#include "engine/core/Arguments.h"
#include "modrix/core/ObjectManager.h"
#include "tmo/engine/EnclosingObject.h"
#include "tmo/engine/NodeManager.h"
#include "tmo/device/DeviceChainMixerModule.h"
#include "tmo/device/DeviceChainMixerModuleNode.h"
#include "tmo/core/EngineDeviceChainAudioSource.h"
#include "tmo/core/EngineDeviceChainAudioSourceWithCompensationDelay.h"
#include "tmo/device/MixerModuleSetup.h"
#include "tmo/core/TrackBase.h"
#include "tmo/device/MixerOwnerNode.h"

namespace tmo::core {

void DeviceChainMixerModule::setOutputAlignmentCompensationDelay(int32_t value)
{
    DeviceChainMixerModuleBase::setOutputAlignmentCompensationDelay(value);
    postOutputAlignmentDelay(*this);
}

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
        auto binding = std::make_shared<BindToTrackRunnable>(this, enclosingObject<TrackBase>(this));
        manager->runAtEndOfEvent([binding] { binding->run(); });
    }
    return node;
}

BindToTrackRunnable::BindToTrackRunnable(DeviceChainMixerModule* module, TrackBase* track) : module(module), track(track)
{
}

BindToTrackRunnable::~BindToTrackRunnable() = default;

void BindToTrackRunnable::run()
{
    if (module == nullptr || track == nullptr) {
        return;
    }
    auto* moduleNode = dynamic_cast<DeviceChainMixerModuleNode*>(module->getNode());
    auto* trackNode = dynamic_cast<MixerOwnerNode*>(track->getNode());
    MixerModuleNode* mixer = trackNode != nullptr ? trackNode->getOwnedMixer() : nullptr;
    if (moduleNode == nullptr || mixer == nullptr) {
        return;
    }
    engine::Outport* trackMute = mixer->muteSourceOutport();
    // The module's node may already be in the graph: the audio thread rewires
    // it between blocks. Without an engine nothing runs it, and it is bound here.
    if (activeNodeManager() == nullptr) {
        moduleNode->bindTrackMute(trackMute);
        return;
    }
    auto* arguments = new engine::ArgumentsToNode();
    arguments->addSenderPointer(trackMute);
    module->sendMessageToNode(DeviceChainMixerModuleNode::BIND_TRACK_MUTE_MESSAGE, arguments);
}

} // namespace tmo::core
