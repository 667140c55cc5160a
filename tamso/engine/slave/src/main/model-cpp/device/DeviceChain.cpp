// Devices, device chains and their meters: the nodes made from the model.

#include "engine/core/Arguments.h"
#include "tmo/core/ChannelCount.h"
#include "tmo/device/Device.h"
#include "tmo/device/DeviceChain.h"
#include "tmo/device/DeviceChainMeter.h"
#include "tmo/device/DeviceChainMeterNode.h"
#include "tmo/device/DeviceChainNode.h"
#include "tmo/core/DeviceEnabledValueAtom.h"
#include "tmo/engine/DelayLineHandover.h"
#include "tmo/engine/NodeReactions.h"
#include "tmo/device/DeviceNode.h"
#include "tmo/core/EngineDeviceAudioSource.h"
#include "tmo/core/EngineDeviceNoteSource.h"
#include "tmo/resource/EngineSharedMemoryHelper.h"
#include "tmo/core/ModulatorGrid.h"
#include "tmo/device/NativeDevice.h"
#include "tmo/analysis/NoteLedAtom.h"
#include "tmo/device/PreviewNotePlayer.h"
#include "tmo/routing/SelectableAudioSource.h"
#include "tmo/analysis/VuMeterAtom.h"

namespace tmo::core {

namespace {

// The meter atom's channel-count setting, -1 without one.
int32_t channelSettingOf(VuMeterAtom* atom)
{
    ChannelCount* setting = atom != nullptr ? atom->getChannelCount() : nullptr;
    return setting != nullptr ? setting->getNumber() : -1;
}

} // namespace

// Copies the model's state into one struct, so that the node constructor needs no further look at
// the object. Device and NativeDevice share it and differ only in the node class they create.
// Optional parts that are absent leave their fields at the struct's defaults.
DeviceNodeSetup Device::nodeSetup()
{
    DeviceNodeSetup setup;
    setup.hasAudioOutput = getHasAudioOutput();
    setup.hasNoteOutput = getHasNoteOutput();
    setup.effectiveActive = getEffectiveActive();
    setup.engineReady = getIsEngineReady();
    setup.contentsDelay = getDeviceContentsDelay();
    setup.contentsObject = getDeviceContents();
    if (DeviceEnabledValueAtom* enabled = getEnabled()) {
        setup.enabledAtom = enabled;
        setup.enabled = enabled->getValue();
    }
    if (DeviceChainMeter* meter = getOutputMeter()) {
        setup.outputMeter = meter;
        setup.outputMeterVuAtom = meter->getVuMeter();
        setup.outputMeterNoteLedAtom = meter->getNoteTriggerLed();
        // The VU meter atom may be null here; the setting is then -1, the same as for an atom
        // without a channel count.
        setup.outputMeterChannelSetting = channelSettingOf(meter->getVuMeter());
    }
    setup.audioOutputSource = getDeviceOutputSource();
    setup.noteOutputSource = getDeviceNoteOutputSource();
    setup.modulatorGrid = getModulatorGrid();
    setup.sharedMemoryHelper = getEngineSharedMemoryHelper();
    return setup;
}

EngineObjectNode* Device::instantiateNode()
{
    return new DeviceNode(this, nodeSetup());
}

void Device::setDeviceContentsDelay(int32_t value)
{
    // The model value is stored first, then sent to the node. The callback lets the node add the
    // delay storage needed for the new value to the handover that goes with the message. It
    // captures the value by copy and so does not depend on this call's argument.
    DeviceBase::setDeviceContentsDelay(value);
    reactions::Message message(*this, DeviceNode::CONTENTS_DELAY_MESSAGE);
    message.addInt32(value);
    sendWithDelaysTo<DeviceNode>(*this, message,
                                 [value](DeviceNode& node, DelayHandover& handover) { node.addDelayParts(handover, value); });
}

EngineObjectNode* NativeDevice::instantiateNode()
{
    return new NativeDeviceNode(this, nodeSetup());
}

EngineObjectNode* DeviceChain::instantiateNode()
{
    DeviceChainNode::Setup setup;
    setup.observeInputEvents = getObserveInputEvents();
    setup.positionOfFirstInstrument = getPositionOfFirstInstrument();
    if (DeviceChainMeter* meter = getInputMeter()) {
        setup.inputMeter = meter;
        setup.inputMeterVuAtom = meter->getVuMeter();
        setup.inputMeterNoteLedAtom = meter->getNoteTriggerLed();
        setup.inputMeterChannelSetting = channelSettingOf(meter->getVuMeter());
    }
    // The pre-effects source and the preview note player are the nodes of
    // the chain's member objects, so that the user interface's previewed
    // notes and routing reach the chain's own parts.
    setup.preFxAudioOutputSource = getPreFxAudioOutputSource();
    setup.previewNotePlayer = getPreviewNotePlayer();
    setup.playbackDevices.reserve(std::size_t(getPlaybackDevicesCount()));
    // The list keeps the model's order, and a null entry would keep its place:
    // DeviceChainNode::build() skips nulls but uses the position in this list as the child index.
    for (uint64_t i = 0; i < getPlaybackDevicesCount(); ++i) {
        setup.playbackDevices.push_back(getPlaybackDevicesAt(i));
    }
    return new DeviceChainNode(this, std::move(setup));
}

// Receives what DeviceChainNode::reportLoudestNoteOn() sends: one float, the highest note-on
// velocity of a block. Other messages and empty arguments are ignored.
void DeviceChain::handleNodeMessage(uint32_t messageId, engine::ArgumentsToObject* arguments)
{
    if (messageId == DeviceChainNode::EVENT_PLAYED_REPORT && arguments != nullptr && arguments->count > 0) {
        eventPlayedOnEngine(arguments->getFloat(0));
    }
}

EngineObjectNode* DeviceChainMeter::instantiateNode()
{
    // DeviceChainNode::build() obtains this node through the meter object and uses it as the
    // chain's input meter, in place of one that it would make itself.
    return new DeviceChainMeterNode(this, getVuMeter(), getNoteTriggerLed(), channelSettingOf(getVuMeter()));
}

} // namespace tmo::core
