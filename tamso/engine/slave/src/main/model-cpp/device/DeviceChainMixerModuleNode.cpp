/*
 * Extends the mixer module node with three selectable audio sources and a mute that also follows
 * the track. An OR processor joins the module's own mute with the track's mute, and
 * muteSourceOutport() hands out the result. The sources tap the channel input, outport 1 and
 * outport 0. build() has to create the OR before bindTrackMute() can have an effect, whether it is
 * called directly or by message.
 */
#include "tmo/device/DeviceChainMixerModuleNode.h"

#include "engine/core/Arguments.h"
#include "engine/core/PortLayout.h"
#include "engine/core/ProcessorCreator.h"
#include "engine/processor/BoolExpressionProcessor.h"
#include "engine/processor/MixerModuleProcessor.h"
#include "tmo/engine/EngineObject.h"

namespace tmo::core {

namespace {

constexpr engine::PortType BOOL_VALUES = engine::port_type::kBoolValues;

} // namespace

DeviceChainMixerModuleNode::DeviceChainMixerModuleNode(EngineObject* module, const Setup& setup,
                                                       const Sources& sources)
    : MixerModuleNode(module, setup), preFaderSource(sources.preFader), postFaderSource(sources.postFader),
      compensatedSource(sources.postFaderWithCompensation)
{
    for (SelectableAudioSourceNode* source : {&preFaderSource, &postFaderSource, &compensatedSource}) {
        source->build();
        if (EngineObject* object = source->getEngineObject()) {
            object->attachEmbeddedNode(source);
        }
    }
    // These two taps are fixed for the node's life. The pre-fader tap has to wait for
    // onInputConnected(), as the channel input is not known yet.
    postFaderSource.setSourceOutport(getOutport(1));
    compensatedSource.setSourceOutport(getOutport(0));
}

DeviceChainMixerModuleNode::~DeviceChainMixerModuleNode()
{
    for (SelectableAudioSourceNode* source : {&preFaderSource, &postFaderSource, &compensatedSource}) {
        if (EngineObject* object = source->getEngineObject()) {
            object->detachEmbeddedNode(source);
        }
    }
    // The mixer module deletes its extra logic, the effective mute.
}

void DeviceChainMixerModuleNode::build()
{
    const engine::PortLayout layout{nullptr, engine::PortTypeList{BOOL_VALUES, BOOL_VALUES},
                                    engine::PortTypeList{BOOL_VALUES}};
    auto* made = engine::ProcessorCreatorSingleton<engine::BoolOrProcessor>::getInstance()->create(&layout, nullptr);
    if (made != effectiveMute) {
        delete effectiveMute;
        effectiveMute = made;
        // The base class deletes extraLogic, so it must point at the current OR. It is set before
        // the base build runs, and from here on muteSourceOutport() answers with the OR's output.
        extraLogic = made;
    }
    MixerModuleNode::build();
    // The qualified call matters: the override would return the OR's own output and feed the OR
    // into itself.
    engine::Outport* ownMute = MixerModuleNode::muteSourceOutport();
    effectiveMute->connectInport(0, ownMute);
    // Until a track is bound, the own mute feeds both inputs, and x OR x is just x.
    effectiveMute->connectInport(1, ownMute);
    effectiveMute->setParent(this);
}

engine::Outport* DeviceChainMixerModuleNode::muteSourceOutport()
{
    return effectiveMute != nullptr ? effectiveMute->getOutport(0) : MixerModuleNode::muteSourceOutport();
}

void DeviceChainMixerModuleNode::onInputConnected()
{
    preFaderSource.setSourceOutport(const_cast<engine::Outport*>(channelInput));
}

void DeviceChainMixerModuleNode::processMessage(engine::uint messageId, const engine::Arguments* arguments)
{
    if (messageId != BIND_TRACK_MUTE_MESSAGE) {
        MixerModuleNode::processMessage(messageId, arguments);
        return;
    }
    if (arguments != nullptr && arguments->count > 0) {
        bindTrackMute(static_cast<engine::Outport*>(arguments->getPointer(0)));
    }
}

void DeviceChainMixerModuleNode::bindTrackMute(engine::Outport* trackMute)
{
    if (effectiveMute != nullptr && trackMute != nullptr) {
        // Only input 1 is replaced, so with the own mute off and the track's mute on the result is
        // now on. A null outport keeps the previous binding.
        effectiveMute->connectInport(1, trackMute);
        effectiveMute->updateProcessFunc();
    }
}

} // namespace tmo::core
