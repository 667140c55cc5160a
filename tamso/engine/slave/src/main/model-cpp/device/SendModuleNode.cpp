/*
 * Runs the audio chain of a send: the chosen input passes through the alignment delay, is
 * multiplied by the send amount, then goes through the mute stage, whose output the send's audio
 * source pulls. The constructor creates the stages and build() wires them; connections and
 * messages later change the input or the mute state. With isDelayed off, the delay reads a direct
 * input connected when something changes; with it on, process() picks the source anew in each
 * block. The node drops out of processing once it is inactive, fully faded to silence, or without
 * both signal and a running delay.
 */
#include "tmo/engine/HeldParts.h"
#include "tmo/device/SendModuleNode.h"

#include "engine/core/Arguments.h"
#include "engine/core/PortLayout.h"
#include "engine/core/ProcessorCreator.h"
#include "engine/processor/AudioRoutingProcessors.h"
#include "engine/processor/EventProcessors.h"
#include "engine/vector/AudioBuffer.h"
#include "tmo/control/DecimalValueAtomNode.h"
#include "tmo/engine/DelayLineHandover.h"
#include "tmo/engine/EngineDelay.h"
#include "tmo/engine/ProcessableActivation.h"
#include "tmo/routing/SendAudioSource.h"
#include "tmo/routing/SendAudioSourceNode.h"
#include "tmo/device/SendModule.h"
#include "tmo/core/SendValueAtom.h"

namespace tmo::core {

namespace {

constexpr engine::PortType MONO = 0;
constexpr engine::PortType STEREO = 1;
constexpr engine::PortType BOOL_VALUES = engine::port_type::kBoolValues;

template <class T>
T* make(std::initializer_list<engine::PortType> in, std::initializer_list<engine::PortType> out)
{
    const engine::PortLayout layout{nullptr, engine::PortTypeList(in), engine::PortTypeList(out)};
    return engine::ProcessorCreatorSingleton<T>::getInstance()->create(&layout, nullptr);
}

// Tolerates null because forgetPart() can clear the amount while the node lives on.
void run(engine::Processable* processable, const engine::Context* context)
{
    if (processable != nullptr) {
        processable->processFunc.call(context);
    }
}

} // namespace

SendModuleNode::SendModuleNode(EngineObject* send, double amountWithoutAtom) : ComponentNode(send)
{
    auto* model = dynamic_cast<SendModule*>(send);
    if (model != nullptr) {
        if (EngineObject* atom = model->getSendAmount()) {
            amount = dynamic_cast<DecimalValueAtomNode*>(atom->createNode<EngineObjectNode>());
        }
        if (EngineObject* output = model->getSendOutput()) {
            outputSource = dynamic_cast<SendAudioSourceNode*>(output->createNode<EngineObjectNode>());
        }
        alignmentDelay = clampEngineDelay(model->getOutputAlignmentCompensationDelay());
        isActive = model->getIsActive();
        isMutedBySolo = model->getIsMutedBySolo();
        isDelayed = model->getIsDelayed();
    }
    // Without a usable atom the node makes its own amount, fixed at amountWithoutAtom, so the
    // level stage still has a gain input. It is built here, right after creation.
    if (amount == nullptr) {
        amount = new DecimalValueAtomNode(nullptr, amountWithoutAtom);
        amount->build();
    }
    if (outputSource == nullptr) {
        outputSource = new SendAudioSourceNode(nullptr);
    }
    amount->partHolder = this;
    outputSource->partHolder = this;
    muteStage = make<engine::MuteProcessor>({STEREO, BOOL_VALUES}, {STEREO});
    levelStage = make<engine::MultiplicationProcessor21>({STEREO, MONO}, {STEREO});
    outputDelay = make<engine::FixedDelayProcessor>({STEREO}, {STEREO});
}

SendModuleNode::~SendModuleNode()
{
    delete outputDelay;
    delete levelStage;
    delete muteStage;
    deleteHeldPart(outputSource);
    deleteHeldPart(amount);
}

// Clears the pointer to a part that is going away, so the null checks elsewhere skip it and the
// destructor does not pass it on for deletion.
void SendModuleNode::forgetPart(EngineObjectNode* part)
{
    if (part == amount) {
        amount = nullptr;
    } else if (part == outputSource) {
        outputSource = nullptr;
    }
}

// Wires the stages from input to output. The pre-fader choice is read from the model only here,
// not in the constructor, so directInput() should not be relied on before this has run.
void SendModuleNode::build()
{
    ComponentNode::build();
    if (outputSource != nullptr) {
        outputSource->setPulledOutport(static_cast<engine::AudioOutport*>(muteStage->getOutport(0)));
    }
    if (auto* model = dynamic_cast<SendModule*>(getEngineObject())) {
        preFader = model->getPreFaderResult();
    }
    outputDelay->setDelayTime(alignmentDelay);
    levelStage->connectInport(0, outputDelay->getOutport(0));
    if (amount != nullptr) {
        levelStage->connectInport(1, amount->getOutport(0));
        amount->updateProcessFunc();
    }
    muteStage->connectInport(0, levelStage->getOutport(0));
    muteStage->forceMute = isForcedSilent();
    muteStage->updateProcessFunc();
    levelStage->updateProcessFunc();
    if (outputSource != nullptr) {
        outputSource->updateProcessFunc();
    }
    outputDelay->setParent(this);
    outputDelay->updateProcessFunc();
}

// A null outport leaves the present connection in place, and reconnecting the same outport is
// skipped.
void SendModuleNode::connectDelayInput(const engine::Outport* outport)
{
    if (outport != nullptr && outputDelay->input.outport != outport) {
        outputDelay->connectInport(0, outport);
    }
}

void SendModuleNode::connectInport(engine::uint port, const engine::Outport* outport)
{
    if (port >= INPORT_COUNT) {
        return;
    }
    const bool changed = inputs[port] != outport;
    inputs[port] = outport;
    // Port 2 carries the bool values for the mute stage. A null is stored in inputs but does not
    // disconnect the stage.
    if (port == 2 && changed && outport != nullptr) {
        muteStage->connectInport(1, outport);
        muteStage->updateProcessFunc();
    }
    if (!isDelayed) {
        connectDelayInput(directInput());
    }
    outputDelay->updateProcessFunc();
}

void SendModuleNode::processMessage(engine::uint messageId, const engine::Arguments* arguments)
{
    if (arguments == nullptr || arguments->count < 1) {
        ComponentNode::processMessage(messageId, arguments);
        return;
    }
    switch (messageId) {
    case PRE_FADER_MESSAGE: {
        const bool value = arguments->getBool(0);
        if (value != preFader) {
            preFader = value;
            // In delayed mode no reconnection is needed, since process() reads preFader in each
            // block.
            if (!isDelayed) {
                connectDelayInput(directInput());
            }
            outputDelay->updateProcessFunc();
        }
        break;
    }
    case ALIGNMENT_DELAY_MESSAGE:
        // Clamped as every engine delay is: the model passes any int32.
        alignmentDelay = clampEngineDelay(arguments->getInt(0));
        applyDelayLine(*this, *outputDelay, alignmentDelay, arguments, 1);
        break;
    case ACTIVE_MESSAGE:
    case MUTED_BY_SOLO_MESSAGE: {
        // Both messages share one path through this reference; a repeated value changes nothing
        // and so triggers no updates.
        bool& flag = messageId == ACTIVE_MESSAGE ? isActive : isMutedBySolo;
        if (arguments->getBool(0) != flag) {
            flag = arguments->getBool(0);
            muteStage->forceMute = isForcedSilent();
            muteStage->updateProcessFunc();
            updateProcessFunc();
        }
        break;
    }
    case DELAYED_MESSAGE: {
        const bool value = arguments->getBool(0);
        if (value != isDelayed) {
            isDelayed = value;
            // Switching the delayed mode off must restore the direct input here, because process()
            // stops choosing one. Switching it on needs no connection, as the next processed block
            // makes it.
            if (!isDelayed) {
                connectDelayInput(directInput());
            }
            outputDelay->updateProcessFunc();
        }
        break;
    }
    default:
        ComponentNode::processMessage(messageId, arguments);
        break;
    }
}

bool SendModuleNode::hasSettledSilent() const noexcept
{
    // The gain has reached 0 and stays there: whatever the mute stage writes
    // from now on is silence.
    return isForcedSilent() && muteStage->target == 0.0f && muteStage->fade.position == 0.0f &&
           muteStage->fade.increment == 0.0f;
}

engine::ProcessableAndProcessFunc SendModuleNode::chooseProcessFunc(engine::ProcessableOptions* options)
{
    // An inactive send stops at once, while an active one that is forced silent keeps running
    // until its fade has settled.
    if (!isActive || hasSettledSilent()) {
        return {};
    }
    // After the signal ends, the node keeps running for as long as the delay stage still has a
    // process function.
    if (signalPresent || !outputDelay->processFunc.isEmpty()) {
        return engine::ProcessableAndProcessFunc::of(this, &SendModuleNode::process);
    }
    return {};
}

void SendModuleNode::process(const engine::Context* context)
{
    if (isDelayed) {
        // The mixer's copy written in the previous block.
        auto* delayed = const_cast<engine::DelayedAudioOutport*>(
            static_cast<const engine::DelayedAudioOutport*>(inputs[preFader ? 3 : 4]));
        if (delayed != nullptr) {
            // Connecting a new source can alter the delay's process function, so the earlier value
            // is kept to refresh it only when it really changed.
            const engine::ProcessableAndProcessFunc before = outputDelay->processFunc;
            connectDelayInput(&delayed->readSource(context));
            if (!(outputDelay->processFunc == before)) {
                outputDelay->updateProcessFunc();
            }
        }
    }
    // The amount must run before the level stage that multiplies by it.
    if (signalPresent) {
        run(amount, context);
    }
    run(outputDelay, context);
    run(levelStage, context);
    run(muteStage, context);
    if (hasSettledSilent()) {
        // Readers see compressed silence while the send rests.
        muteStage->proxy.setForward(engine::AudioOutport::getZeroOutport(2));
        // Makes chooseProcessFunc() return an empty function, so the settled send is not run again
        // until another update selects it.
        updateProcessFunc();
    }
}

// The delay is updated before the node itself because chooseProcessFunc() looks at the delay's
// process function.
void SendModuleNode::setSignalPresent(bool value)
{
    if (value == signalPresent) {
        return;
    }
    signalPresent = value;
    outputDelay->enabled = value;
    outputDelay->updateProcessFunc();
    // The amount is active only while both flags hold: a signal arriving before activate() leaves
    // it off, and activate() then turns it on.
    changePartActive(amount, value && active);
    updateProcessFunc();
}

void SendModuleNode::activate()
{
    active = true;
    if (signalPresent) {
        changePartActive(amount, true);
    }
    changePartActive(outputDelay, true);
    changePartActive(levelStage, true);
    changePartActive(muteStage, true);
    if (outputSource != nullptr) {
        outputSource->active = true;
    }
}

void SendModuleNode::deactivate()
{
    // Mirrors activate(): without a signal the amount is already inactive, so it is not
    // deactivated twice.
    if (signalPresent) {
        changePartActive(amount, false);
    }
    changePartActive(outputDelay, false);
    changePartActive(levelStage, false);
    changePartActive(muteStage, false);
    // Nothing writes the mute stage's output from here on, so readers are pointed at silence
    // instead of the last block.
    muteStage->proxy.setForward(engine::AudioOutport::getZeroOutport(2));
    if (outputSource != nullptr) {
        outputSource->active = false;
    }
    active = false;
}

void SendModuleNode::refreshSettingsNode()
{
    ComponentNode::refreshSettingsNode();
    if (amount != nullptr) {
        amount->refreshSettingsNode();
    }
    if (outputSource != nullptr) {
        outputSource->refreshSettingsNode();
    }
}

} // namespace tmo::core
