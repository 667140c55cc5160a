/*
 * Runs a mixer channel: gain and pan, metering, mute, an output alignment delay, and the sends.
 * Audio goes from channelInput through gainStage and muteStage to outputDelay, while the mute
 * decision is computed from the mute, solo and muted-by-solo values. Sends tap the input and the
 * gain stage, directly or through outports with delayed copies, which are postponed while there
 * are no sends. signalPresent decides whether the audio side has work; control values can still
 * run without it. The constructor makes the parts, and build() must connect them before process()
 * runs.
 */
#include "tmo/engine/HeldParts.h"
#include "tmo/device/MixerModuleNode.h"

#include "engine/core/Arguments.h"
#include "engine/core/Context.h"
#include "engine/core/Engine.h"
#include "engine/core/PortLayout.h"
#include "engine/core/ProcessorCreator.h"
#include "engine/processor/AudioRoutingProcessors.h"
#include "engine/processor/BoolExpressionProcessor.h"
#include "engine/processor/EventProcessors.h"
#include "engine/processor/MixerModuleProcessor.h"
#include "engine/vector/AudioBuffer.h"
#include "tmo/control/BooleanValueAtomNode.h"
#include "tmo/control/DecimalValueAtomNode.h"
#include "tmo/engine/DelayLineHandover.h"
#include "tmo/engine/EngineDelay.h"
#include "tmo/engine/EngineObject.h"
#include "tmo/engine/ProcessableActivation.h"
#include "tmo/core/MixerModuleBase.h"
#include "tmo/device/SendModule.h"
#include "tmo/device/SendModuleNode.h"
#include "tmo/analysis/VuMeterNode.h"

namespace tmo::core {

namespace {

constexpr engine::PortType STEREO = 1;
constexpr engine::PortType MONO = 0;
constexpr engine::PortType INT_VALUES = 25;
constexpr engine::PortType BOOL_VALUES = engine::port_type::kBoolValues;

// A layout of port types in port order.
engine::PortLayout layoutOf(std::initializer_list<engine::PortType> in, std::initializer_list<engine::PortType> out)
{
    return engine::PortLayout{nullptr, engine::PortTypeList(in), engine::PortTypeList(out)};
}

template <class T>
T* make(const engine::PortLayout& layout)
{
    return engine::ProcessorCreatorSingleton<T>::getInstance()->create(&layout, nullptr);
}

// The atom's node (made on demand) when there is an atom, else a node of the
// holder's own at `value`; held by `holder` either way.
template <class T, class V>
T* heldPart(EngineObjectNode* holder, EngineObject* atom, V value)
{
    T* node = nullptr;
    if (atom != nullptr) {
        node = dynamic_cast<T*>(atom->createNode<EngineObjectNode>());
    }
    // Also reached when the atom's node is of another type than T, so callers get a node in either
    // case.
    if (node == nullptr) {
        node = new T(nullptr, value);
    }
    node->partHolder = holder;
    return node;
}

// A parameter node of the mixer's own (no atom) for values in [min, max].
DecimalValueAtomNode* ownParameter(EngineObjectNode* holder, EngineObject* atom, double value, double min, double max)
{
    if (atom != nullptr) {
        return heldPart<DecimalValueAtomNode>(holder, atom, value);
    }
    auto* node = new DecimalValueAtomNode(nullptr, value);
    node->min = min;
    node->max = max;
    // For pan, -1 to 1, the range is 2 and its inverse 0.5. min and max must differ because of the
    // division.
    node->range = max - min;
    node->inverseRange = 1.0 / node->range;
    node->build();
    node->partHolder = holder;
    return node;
}

void setBool(engine::BoolAttributeProcessor* source, bool value)
{
    source->value = value;
    // Marked as changed even if the value is the same, so the source has something to send and its
    // function is chosen anew.
    source->valueChanged = true;
    source->suspended = false;
    source->updateProcessFunc();
}

void run(engine::Processable* processable, const engine::Context* context)
{
    // Parts may be missing, such as a volume node dropped by forgetPart().
    if (processable != nullptr) {
        processable->processFunc.call(context);
    }
}

} // namespace

MixerModuleNode::MixerModuleNode(EngineObject* mixer, const Setup& setup)
    : ComponentNodeWithChildren(mixer),
      delayedPreFader(engine::blockBufferFrames(), 2),
      delayedPostFader(engine::blockBufferFrames(), 2),
      outputAlignmentDelay(clampEngineDelay(setup.outputAlignmentCompensationDelay))
{
    try {
        // Inport 0 is the channel audio, 1 the volume and 2 the pan, as connected in build() and
        // connectInport().
        gainStage = make<engine::MixerModuleProcessor>(layoutOf({STEREO, MONO, MONO, INT_VALUES}, {STEREO}));
        muteStage = make<engine::MuteProcessor>(layoutOf({STEREO, BOOL_VALUES}, {STEREO}));
        soloSource = new engine::BoolAttributeProcessor();
        mutedBySoloSource = new engine::BoolAttributeProcessor();
        // Without atoms: gain 0 ... 2 (+6 dB), pan -1 ... 1.
        volumeNode = ownParameter(this, setup.volume, setup.volumeValue, 0.0, 2.0);
        panNode = ownParameter(this, setup.pan, setup.panValue, -1.0, 1.0);
        muteNode = heldPart<BooleanValueAtomNode>(this, setup.mute, setup.muteValue);
        const uint32_t channels = VuMeterNode::channelsForSetting(setup.meterChannelSetting);
        meter = heldPart<VuMeterNode>(this, setup.vuMeter, channels);
        outputDelay = make<engine::FixedDelayProcessor>(layoutOf({STEREO}, {STEREO}));
    } catch (...) {
        // A constructor that throws does not get its destructor run, so the parts made so far are
        // released here before the exception goes on.
        releaseParts();
        throw;
    }
    // The sources start disabled and come alive with their first value.
    soloSource->suspended = true;
    mutedBySoloSource->suspended = true;
    setBool(soloSource, setup.solo);
    setBool(mutedBySoloSource, setup.mutedBySoloInPlace);
}

MixerModuleNode::~MixerModuleNode()
{
    releaseParts();
}

void MixerModuleNode::releaseParts() noexcept
{
    // The sends first: they read the stages and delayed copies below.
    for (std::size_t i = 0; i < sends.size(); ++i) {
        SendModuleNode* send = sends.get(i);
        // A send that another holder has taken over is left to that holder.
        if (send->partHolder != this) {
            continue;
        }
        // Cleared before the send is destroyed, so nothing can come back through partHolder to
        // forgetPart(), which would remove entries from sends while this loop walks it.
        send->partHolder = nullptr;
        // A send whose deletion is queued is the node manager's to delete.
        if (!send->isDeletionQueued()) {
            destroyHeldPart(send);
        }
    }
    sends.clear();
    delete muteExpression;
    muteExpression = nullptr;
    delete extraLogic;
    extraLogic = nullptr;
    // The delay goes before muteStage, and muteStage before gainStage, so a reader is gone before
    // the stage it reads.
    delete outputDelay;
    outputDelay = nullptr;
    deleteHeldPart(meter);
    deleteHeldPart(muteNode);
    deleteHeldPart(panNode);
    deleteHeldPart(volumeNode);
    delete mutedBySoloSource;
    mutedBySoloSource = nullptr;
    delete soloSource;
    soloSource = nullptr;
    delete muteStage;
    muteStage = nullptr;
    delete gainStage;
    gainStage = nullptr;
}

void MixerModuleNode::forgetPart(EngineObjectNode* part)
{
    // Called when a held part goes away on its own. Whatever reads its outport is moved to a
    // constant zero outport first, so no later block reads a node that is gone.
    if (part == volumeNode) {
        volumeNode = nullptr;
        gainStage->connectInport(1, engine::AudioOutport::getZeroOutport(1));
    } else if (part == panNode) {
        panNode = nullptr;
        gainStage->connectInport(2, engine::AudioOutport::getZeroOutport(1));
    } else if (part == muteNode) {
        muteNode = nullptr;
        if (muteExpression != nullptr) {
            muteExpression->connectInport(0, engine::DiscreteParameterOutport::getZeroOutport());
        }
        // The sends have their own connection to the mute source, made in connectSend(), and need
        // the same replacement as the expression.
        for (std::size_t i = 0; i < sends.size(); ++i) {
            SendModuleNode* send = sends.get(i);
            send->connectInport(2, engine::DiscreteParameterOutport::getZeroOutport());
        }
    } else if (part == meter) {
        meter = nullptr;
    } else if (!sends.remove(part, 0)) {
        return;
    }
    updateProcessFunc();
}

engine::Outport* MixerModuleNode::getOutport(engine::uint port)
{
    // Port 0 is the channel output after the alignment delay, port 1 the same audio before it.
    // Port 2 carries the mute decision and is null until build() has made the expression.
    switch (port) {
    case 0:
        return outputDelay->getOutport(0);
    case 1:
        return muteStage->getOutport(0);
    case 2:
        return muteExpression != nullptr ? muteExpression->getOutport(0) : nullptr;
    default:
        return nullptr;
    }
}

void MixerModuleNode::connectInport(engine::uint port, const engine::Outport* outport)
{
    if (port != 0) {
        return;
    }
    if (outport != channelInput) {
        // Owed copies are of the input being replaced.
        payOwedCopies();
    }
    if (outport != nullptr) {
        gainStage->connectInport(0, outport);
        gainStage->updateProcessFunc();
    }
    if (outport != channelInput && outport == nullptr) {
        // Nothing feeds the delayed pre-fader copy any more: it must not
        // replay its last block to delayed sends.
        delayedPreFader.first.getBuffer()->setSilent();
        delayedPreFader.second.getBuffer()->setSilent();
    }
    // Replaced only after the owed copies are paid, because copyDelayedOutports() reads the
    // pre-fader audio through channelInput.
    channelInput = outport;
    onInputConnected();
    // Sends read the channel input directly on their inport 0, so they have to follow the change.
    for (std::size_t i = 0; i < sends.size(); ++i) {
        SendModuleNode* send = sends.get(i);
        send->connectInport(0, outport);
    }
}

void MixerModuleNode::build()
{
    ComponentNodeWithChildren::build();
    outputDelay->setDelayTime(outputAlignmentDelay);
    gainStage->connectInport(1, volumeNode->getOutport(0));
    gainStage->connectInport(2, panNode->getOutport(0));
    // The meter reads the gain stage, ahead of the mute stage, so its level does not depend on
    // mute.
    meter->connectInport(0, gainStage->getOutport(0));
    muteStage->connectInport(0, gainStage->getOutport(0));
    outputDelay->connectInport(0, muteStage->getOutport(0));
    createMuteExpression();
    // Comes after the mute expression is in place and the stages are connected, since adding a
    // send connects it to them at once.
    addModelSends();
    // muteExpression is missing from this list because createMuteExpression() sets its parent
    // itself.
    for (engine::Processable* child : std::initializer_list<engine::Processable*>{
             meter, volumeNode, panNode, muteNode, soloSource, mutedBySoloSource, gainStage, muteStage, outputDelay}) {
        child->setParent(this);
    }
}

void MixerModuleNode::addModelSends()
{
    // The sends the model already holds: later ones arrive as child edits,
    // but these were there before this node and nothing else adds them.
    auto* model = dynamic_cast<MixerModuleBase*>(getEngineObject());
    // The check for existing sends keeps a second build() from adding the same ones twice.
    if (model == nullptr || !sends.empty()) {
        return;
    }
    for (uint64_t i = 0; i < model->getSendsCount(); ++i) {
        SendModule* send = model->getSendsAt(i);
        auto* node = send != nullptr ? dynamic_cast<SendModuleNode*>(send->createNode<EngineObjectNode>()) : nullptr;
        if (node != nullptr) {
            // Appends at the current size, not at i, so a skipped entry leaves no gap: if the
            // second of three model sends is null, the others land at 0 and 1.
            addChildNode(SENDS_KIND, node, sends.size());
        }
    }
}

void MixerModuleNode::createMuteExpression()
{
    engine::PortLayout layout = layoutOf({BOOL_VALUES, BOOL_VALUES, BOOL_VALUES}, {BOOL_VALUES});
    replaceMuteExpression(make<engine::BoolExpressionProcessor>(layout));
    // With a, b and c standing for inports 0, 1 and 2, the channel is muted if its mute is on or
    // another solo mutes it, unless it is soloed itself. Mute 1, solo 0 gives 1; mute 1, solo 1
    // gives 0; mute 0, solo 0, muted by solo 1 gives 1.
    muteExpression->setExpression("!b&(a|c)");
    muteExpression->connectInport(0, muteSourceOutport());
    muteExpression->connectInport(1, soloSource->getOutport(0));
    muteExpression->connectInport(2, mutedBySoloSource->getOutport(0));
    // Needed for each new expression, since the outport the mute stage read before was deleted
    // with the old one.
    muteStage->connectInport(1, muteExpression->getOutport(0));
    muteExpression->setParent(this);
}

void MixerModuleNode::replaceMuteExpression(engine::BoolExpressionProcessor* expression)
{
    // Without this check, passing the current expression would delete it and then keep the
    // dangling pointer.
    if (expression == muteExpression) {
        return;
    }
    delete muteExpression;
    muteExpression = expression;
}

EngineObjectNode* MixerModuleNode::getMuteSourceNode()
{
    return muteNode;
}

engine::Outport* MixerModuleNode::muteSourceOutport()
{
    EngineObjectNode* source = getMuteSourceNode();
    engine::Outport* outport = source != nullptr ? source->getOutport(0) : nullptr;
    // Falls back to the zero outport, so callers can connect the result without a null check; a
    // missing source counts as not muted.
    return outport != nullptr ? outport : engine::DiscreteParameterOutport::getZeroOutport();
}

void MixerModuleNode::processMessage(engine::uint messageId, const engine::Arguments* arguments)
{
    // The messages handled here all carry their value in argument 0, so an empty one is dropped.
    if (arguments == nullptr || arguments->count == 0) {
        return;
    }
    switch (messageId) {
    case OUTPUT_DELAY_MESSAGE:
        // The value is clamped and stored first, as build() sets the delay from the same field.
        // Argument 1 belongs to the delay line handover.
        outputAlignmentDelay = clampEngineDelay(arguments->getInt(0));
        applyDelayLine(*this, *outputDelay, outputAlignmentDelay, arguments, 1);
        updateProcessFunc();
        break;
    case SOLO_MESSAGE:
        setBool(soloSource, arguments->getBool(0));
        break;
    case MUTED_BY_SOLO_MESSAGE:
        setBool(mutedBySoloSource, arguments->getBool(0));
        break;
    default:
        break;
    }
}

void postOutputAlignmentDelay(MixerModuleBase& mixer)
{
    // The mixer may have no node yet. The message is then posted with no current delay to work
    // from, and just the value counts.
    auto* node = dynamic_cast<MixerModuleNode*>(mixer.getNode());
    postDelayMessage(mixer, MixerModuleNode::OUTPUT_DELAY_MESSAGE, mixer.getOutputAlignmentCompensationDelay(),
                     node != nullptr ? node->getOutputDelay() : nullptr);
}

void MixerModuleNode::activate()
{
    active = true;
    setPartActive(gainStage, true);
    setPartActive(muteStage, true);
    setPartActive(soloSource, true);
    setPartActive(mutedBySoloSource, true);
    setPartActive(muteExpression, true);
    setPartActive(extraLogic, true);
    // Volume and pan matter only to audio, so they stay asleep without a signal and
    // setSignalPresent() wakes them. The mute node is active regardless, because the mute decision
    // is also needed in silence.
    setPartActive(volumeNode, signalPresent);
    setPartActive(panNode, signalPresent);
    setPartActive(muteNode, true);
    if (meter != nullptr) {
        meter->active = true;
    }
    setPartActive(outputDelay, true);
    for (std::size_t i = 0; i < sends.size(); ++i) {
        SendModuleNode* send = sends.get(i);
        send->activate();
    }
}

void MixerModuleNode::deactivate()
{
    active = false;
    setPartActive(gainStage, false);
    setPartActive(muteStage, false);
    setPartActive(soloSource, false);
    setPartActive(mutedBySoloSource, false);
    setPartActive(muteExpression, false);
    setPartActive(extraLogic, false);
    setPartActive(volumeNode, false);
    setPartActive(panNode, false);
    setPartActive(muteNode, false);
    if (meter != nullptr) {
        meter->active = false;
        // The meter gets no more blocks once inactive and would otherwise go on showing its last
        // level.
        meter->resetLevels();
    }
    setPartActive(outputDelay, false);
    for (std::size_t i = 0; i < sends.size(); ++i) {
        SendModuleNode* send = sends.get(i);
        send->deactivate();
    }
}

engine::ProcessableAndProcessFunc MixerModuleNode::chooseProcessFunc(engine::ProcessableOptions*)
{
    bool work = signalPresent;
    // The solo sources run while they have a new value to send: the mute
    // decision (which also gates the track's notes) must be taken even while
    // no audio passes.
    for (engine::Processable* part : std::initializer_list<engine::Processable*>{
             meter, outputDelay, volumeNode, panNode, muteNode, soloSource, mutedBySoloSource}) {
        work = work || (part != nullptr && !part->processFunc.isEmpty());
    }
    // A send can have work left after the channel's signal has ended, so one busy send keeps the
    // whole mixer running.
    for (std::size_t i = 0; i < sends.size(); ++i) {
        SendModuleNode* send = sends.get(i);
        work = work || !send->processFunc.isEmpty();
    }
    if (!work) {
        // With an empty function the mixer sleeps until updateProcessFunc() finds work again.
        return {};
    }
    return engine::ProcessableAndProcessFunc::of(this, &MixerModuleNode::process);
}

void MixerModuleNode::refreshSettingsNode()
{
    ComponentNode::refreshSettingsNode();
    for (std::size_t i = 0; i < sends.size(); ++i) {
        SendModuleNode* send = sends.get(i);
        send->refreshSettingsNode();
    }
    for (EngineObjectNode* part : std::initializer_list<EngineObjectNode*>{volumeNode, panNode, muteNode}) {
        if (part != nullptr) {
            part->refreshSettingsNode();
        }
    }
}

NodeChildContainerBase* MixerModuleNode::getChildContainer(uint32_t index)
{
    return index == SENDS_KIND ? &sends : nullptr;
}

void MixerModuleNode::clearAllBuffers()
{
    if (meter != nullptr) {
        meter->clearAllBuffers();
    }
    silenceDelayedOutports();
}

void MixerModuleNode::silenceDelayedOutports() noexcept
{
    // The debt is dropped along with the audio; paying it later would write the old block over the
    // silence made here.
    copiesOwed = false;
    // Both buffers of a port are cleared, since one of them still holds an earlier block that a
    // delayed send would read.
    for (engine::DelayedAudioOutport* port : {&delayedPreFader, &delayedPostFader}) {
        port->first.getBuffer()->setSilent();
        port->second.getBuffer()->setSilent();
    }
}

void MixerModuleNode::setSignalPresent(bool value)
{
    if (value == signalPresent) {
        return;
    }
    signalPresent = value;
    // The flag is set before updateProcessFunc(), so that the delay's choice already sees the new
    // state.
    outputDelay->enabled = value;
    outputDelay->updateProcessFunc();
    if (meter != nullptr) {
        meter->setChildFlag(0, value);
    }
    for (std::size_t i = 0; i < sends.size(); ++i) {
        SendModuleNode* send = sends.get(i);
        send->setSignalPresent(value);
    }
    for (engine::Processable* part : std::initializer_list<engine::Processable*>{volumeNode, panNode}) {
        changePartActive(part, value);
    }
    if (!value) {
        // The stages stop running with a silent input: what they show must be
        // that silence, not their last block.
        gainStage->output.getBuffer()->setSilent();
        muteStage->proxy.setForward(engine::AudioOutport::getZeroOutport(2));
        silenceDelayedOutports();
    }
    // Last, because chooseProcessFunc() looks at signalPresent and at the functions of the parts
    // changed above.
    updateProcessFunc();
}

void MixerModuleNode::copyDelayedOutports(const engine::Context* context) noexcept
{
    const engine::AudioBuffer* input =
        channelInput != nullptr ? static_cast<const engine::AudioOutport*>(channelInput)->resolveAudio() : nullptr;
    // Pre-fader is the channel input as it comes in, post-fader the output of the gain stage,
    // taken before mute.
    copyDelayed(delayedPreFader, input, context);
    copyDelayed(delayedPostFader, gainStage->output.getBuffer(), context);
    // Cleared here for both callers, so a copy made late is not made a second time.
    copiesOwed = false;
}

void MixerModuleNode::payOwedCopies() noexcept
{
    if (copiesOwed) {
        // Rebuilds just what the copy needs from the block that owed it. If block 7 ran without
        // sends and one is added before block 8, the audio of block 7 is stored now, under its own
        // chunk count. This has to happen before the source buffers are overwritten.
        engine::Context owed;
        owed.chunkCount = owedChunkCount;
        owed.chunkLength = owedChunkLength;
        copyDelayedOutports(&owed);
    }
}

void MixerModuleNode::copyDelayed(engine::DelayedAudioOutport& target, const engine::AudioBuffer* source,
                                  const engine::Context* context) noexcept
{
    engine::AudioBuffer& into = *target.writeTarget(context).getBuffer();
    if (source == nullptr) {
        // No source still means writing: the target holds an older block, which would be heard
        // again if left alone.
        into.setSilent();
        return;
    }
    const uint32_t frames = context->chunkLength;
    // The targets are made with 2 channels. A stereo source of the same sample size is copied as
    // it is, a mono source is spread to both channels, and any other shape gives silence instead
    // of stale audio.
    if (source->channelCount() == into.channelCount() && source->sampleSize == into.sampleSize) {
        into.copyFrom(*source, frames);
    } else if (source->channelCount() == 1 && into.channelCount() == 2) {
        into.monoToStereoTo(*source, frames);
    } else {
        into.setSilent();
    }
}

void MixerModuleNode::addToPrefetchPlan(engine::PrefetchPlan& plan)
{
    plan.addLines(this, 2);
    plan.add(&sends);
    plan.add(&signalPresent);
    // The parts stand in the order in which process() runs them; a change of order there belongs
    // here too.
    for (engine::Processable* part :
         {static_cast<engine::Processable*>(volumeNode), static_cast<engine::Processable*>(panNode),
          static_cast<engine::Processable*>(muteNode), static_cast<engine::Processable*>(soloSource),
          static_cast<engine::Processable*>(mutedBySoloSource), static_cast<engine::Processable*>(gainStage),
          static_cast<engine::Processable*>(meter), static_cast<engine::Processable*>(extraLogic),
          static_cast<engine::Processable*>(muteExpression), static_cast<engine::Processable*>(muteStage),
          static_cast<engine::Processable*>(outputDelay)}) {
        plan.addProcessable(part);
    }
}

void MixerModuleNode::process(const engine::Context* context)
{
    // Without a signal the gain stage has nothing to scale, so volume and pan need not be
    // computed.
    if (signalPresent) {
        run(volumeNode, context);
        run(panNode, context);
    }
    // The three mute inputs run before the expression, and the expression before the mute stage,
    // so a change takes effect in this block and not in the next. The gain stage likewise comes
    // before the meter and the mute stage, which read its output.
    run(muteNode, context);
    run(soloSource, context);
    run(mutedBySoloSource, context);
    run(gainStage, context);
    run(meter, context);
    run(extraLogic, context);
    run(muteExpression, context);
    run(muteStage, context);
    run(outputDelay, context);
    // Only the sends read the delayed outports. Without one the copies,
    // a block's largest writes, are owed instead: a send added later first
    // reads what this block would have copied, so adding it makes them then,
    // from sources that still hold this block.
    if (sends.size() == 0) {
        owedChunkCount = context->chunkCount;
        owedChunkLength = context->chunkLength;
        copiesOwed = true;
    } else {
        copyDelayedOutports(context);
    }
    // Sends come last, when the input, gain and mute values they are connected to are those of
    // this block.
    for (std::size_t i = 0; i < sends.size(); ++i) {
        SendModuleNode* send = sends.get(i);
        send->processFunc.call(context);
    }
}

void MixerModuleNode::connectSend(SendModuleNode* send)
{
    // Inport 0 is the audio before the fader and 1 the audio after it. Port 1 is still ahead of
    // the mute stage, which is why the send gets the mute value separately on 2. Ports 3 and 4 are
    // the delayed counterparts of 0 and 1.
    send->connectInport(0, channelInput);
    send->connectInport(1, gainStage->getOutport(0));
    send->connectInport(2, muteSourceOutport());
    // The send keeps pointers into this object, so it must be destroyed or disconnected before the
    // mixer is; releaseParts() does the former.
    send->connectInport(3, &delayedPreFader);
    send->connectInport(4, &delayedPostFader);
}

void MixerModuleNode::doAddChildNode(uint32_t kind, EngineObjectNode* child, std::size_t index)
{
    auto* send = dynamic_cast<SendModuleNode*>(child);
    if (kind != SENDS_KIND || send == nullptr) {
        return;
    }
    // The new send may read the delayed copies in its first block, so they must be brought up to
    // date before it is connected.
    payOwedCopies();
    sends.insert(send, index);
    send->partHolder = this;
    connectSend(send);
    // The send needs its connections and the signal state before its process function is chosen,
    // and is woken or put to sleep to match the mixer only after that.
    send->setSignalPresent(signalPresent);
    send->updateProcessFunc();
    if (active && !send->active) {
        send->activate();
    } else if (!active && send->active) {
        send->deactivate();
    }
}

void MixerModuleNode::doRemoveChildNode(uint32_t kind, EngineObjectNode* child, std::size_t index)
{
    auto* send = dynamic_cast<SendModuleNode*>(child);
    if (kind != SENDS_KIND || send == nullptr) {
        return;
    }
    // Put to sleep before it leaves, since the mixer's own deactivate() no longer reaches it
    // afterwards.
    if (send->active) {
        send->deactivate();
    }
    if (sends.remove(send, index) && send->partHolder == this) {
        send->partHolder = nullptr;
    }
}

void MixerModuleNode::doClearChildNodes(uint32_t kind)
{
    if (kind != SENDS_KIND) {
        return;
    }
    // Each send gets the same treatment as a single removal; the list is emptied at the end, so
    // the indexes stay valid during the loop.
    for (std::size_t i = 0; i < sends.size(); ++i) {
        SendModuleNode* send = sends.get(i);
        if (send->active) {
            send->deactivate();
        }
        if (send->partHolder == this) {
            send->partHolder = nullptr;
        }
    }
    sends.clear();
}

} // namespace tmo::core
