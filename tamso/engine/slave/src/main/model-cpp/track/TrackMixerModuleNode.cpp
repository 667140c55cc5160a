/*
 * Extends the mixer node with a crossfade mode control and a mute expression that takes solo into
 * account. The crossfade node feeds inport 3 of the gain stage and follows the mixer through
 * building, refreshing, activation and processing. It may disappear before the mixer does, after
 * which the mixer runs on without it.
 */
#include "tmo/track/TrackMixerModuleNode.h"

#include "engine/core/PortLayout.h"
#include "engine/core/ProcessorCreator.h"
#include "engine/processor/AudioRoutingProcessors.h"
#include "engine/processor/BoolExpressionProcessor.h"
#include "engine/processor/EventProcessors.h"
#include "engine/processor/MixerModuleProcessor.h"
#include "tmo/engine/EngineObject.h"
#include "tmo/control/IndexedValueAtomNode.h"

namespace tmo::core {

TrackMixerModuleNode::TrackMixerModuleNode(EngineObject* mixer, const Setup& setup, EngineObject* crossfadeMode,
                                           int32_t crossfadePosition)
    : MixerModuleNode(mixer, setup)
{
    if (crossfadeMode != nullptr) {
        crossfadeModeNode = dynamic_cast<IndexedValueAtomNode*>(crossfadeMode->createNode<EngineObjectNode>());
    }
    // Reached without a model object and also when its node is of another type. Either way the
    // mixer ends up with a crossfade node, so build() can use it without a null check.
    if (crossfadeModeNode == nullptr) {
        crossfadeModeNode = new IndexedValueAtomNode(nullptr, crossfadePosition);
    }
    crossfadeModeNode->partHolder = this;
}

TrackMixerModuleNode::~TrackMixerModuleNode()
{
    if (crossfadeModeNode != nullptr) {
        // partHolder is cleared before the delete, so the part no longer points at a mixer that is
        // being destroyed.
        crossfadeModeNode->partHolder = nullptr;
        delete crossfadeModeNode;
        crossfadeModeNode = nullptr;
    }
}

void TrackMixerModuleNode::forgetPart(EngineObjectNode* part)
{
    if (part == crossfadeModeNode) {
        crossfadeModeNode = nullptr;
        // The gain stage would otherwise go on reading the outport of a deleted node. The stage is
        // also told about the lost link, so it can adapt to the open port.
        gainStage->getInport(3)->disconnect();
        gainStage->inportDisconnected(3);
        return;
    }
    MixerModuleNode::forgetPart(part);
}

void TrackMixerModuleNode::build()
{
    MixerModuleNode::build();
    crossfadeModeNode->setParent(this);
    gainStage->connectInport(3, crossfadeModeNode->getOutport(0));
}

void TrackMixerModuleNode::refreshSettingsNode()
{
    MixerModuleNode::refreshSettingsNode();
    if (crossfadeModeNode != nullptr) {
        crossfadeModeNode->refreshSettingsNode();
    }
}

engine::ProcessableAndProcessFunc TrackMixerModuleNode::chooseProcessFunc(engine::ProcessableOptions* options)
{
    // The base class decides whether the mixer runs at all. Only if it does is its function
    // replaced by processTrack(), which adds the crossfade step.
    if (MixerModuleNode::chooseProcessFunc(options).isEmpty()) {
        return {};
    }
    return engine::ProcessableAndProcessFunc::of(this, &TrackMixerModuleNode::processTrack);
}

void TrackMixerModuleNode::processTrack(const engine::Context* context)
{
    // Runs before process(), because the gain stage reads this node's output in the same block.
    if (crossfadeModeNode != nullptr) {
        crossfadeModeNode->processFunc.call(context);
    }
    process(context);
}

void TrackMixerModuleNode::activate()
{
    MixerModuleNode::activate();
    if (crossfadeModeNode != nullptr) {
        crossfadeModeNode->activate();
    }
}

void TrackMixerModuleNode::deactivate()
{
    MixerModuleNode::deactivate();
    if (crossfadeModeNode != nullptr) {
        crossfadeModeNode->deactivate();
    }
}

void TrackMixerModuleNode::createTrackMuteExpression(engine::Processable* soloAsCue)
{
    if (soloAsCue == nullptr) {
        createMuteExpression();
        return;
    }
    if (muteExpression == nullptr) {
        constexpr engine::PortType BOOL_VALUES = engine::port_type::kBoolValues;
        engine::PortLayout layout;
        for (int i = 0; i < 4; ++i) {
            layout.inportTypes.push_back(BOOL_VALUES);
        }
        layout.outportTypes.push_back(BOOL_VALUES);
        replaceMuteExpression(
            engine::ProcessorCreatorSingleton<engine::BoolExpressionProcessor>::getInstance()->create(&layout, nullptr));
        // With a to d taken from inports 0 to 3, the track is muted by its own mute (a) or by
        // another track's solo (c), unless it is soloed itself (b). When solo acts as cue (d), its
        // own solo no longer lifts the mute: a=1, b=1 gives 0 with d=0 and 1 with d=1.
        muteExpression->setExpression("(!b|d)&(a|c)");
        muteExpression->connectInport(0, muteSourceOutport());
        muteExpression->connectInport(1, soloSource->getOutport(0));
        muteExpression->connectInport(2, mutedBySoloSource->getOutport(0));
        muteStage->connectInport(1, muteExpression->getOutport(0));
        muteExpression->setParent(this);
        // An expression made while the mixer already runs has missed activate(), so it is
        // activated here.
        if (active) {
            muteExpression->activate();
        }
    }
    // Done on each call, so an existing expression only has its cue input moved to the new source.
    muteExpression->connectInport(3, soloAsCue->getOutport(0));
    muteExpression->updateProcessFunc();
}

} // namespace tmo::core
