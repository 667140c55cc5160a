#pragma once

// SendModuleNode: one send of a mixer module, feeding part of the channel to
// its return (an effect track, the cue bus). A child (kind 0) of its mixer
// module node, which connects its inports (0 the channel input, 1 the
// post-fader signal, 2 the mute button's state, 3 and 4 the mixer's
// one-block-delayed pre-fader and post-fader copies), tells it whether the
// channel carries signal and runs it at the end of its own block.
//
// Signal path: the chosen input (pre- or post-fader, direct or the delayed
// copy of the previous block), the output alignment delay, the level stage
// (times the send amount), the mute stage (the channel's mute button; forced
// silent while the send is inactive or muted by solo), then the output
// source (a send source that carries the mute stage's output to whatever
// lists it). An inactive send, or one forced silent that has faded out to
// compressed silence, has no process function and costs nothing.
//
// The send-amount node and the output source are the nodes of the send's
// model members (held as parts, deleted with the send node); without a model
// the node makes its own (the amount then constant).
//
// Made on the "Object Manager" thread; messages 0 pre-fader, 1 alignment
// delay, 2 active, 3 muted by solo, 4 delayed, and the block on the audio
// thread.

#include <cstdint>

#include "engine/port/Outport.h"
#include "tmo/component/ComponentNode.h"

namespace engine {
class FixedDelayProcessor;
class MuteProcessor;
class MultiplicationProcessor21;
struct Context;
} // namespace engine

namespace tmo::core {

class DecimalValueAtomNode;
class SendAudioSourceNode;

class SendModuleNode : public ComponentNode {
public:
    static constexpr engine::uint INPORT_COUNT = 5;
    enum Message : uint32_t {
        PRE_FADER_MESSAGE = 0,
        ALIGNMENT_DELAY_MESSAGE = 1,
        ACTIVE_MESSAGE = 2,
        MUTED_BY_SOLO_MESSAGE = 3,
        DELAYED_MESSAGE = 4,
    };

    // Throws std::bad_alloc. `amountWithoutAtom`: the level of a send whose
    // model gives no send-amount atom.
    explicit SendModuleNode(EngineObject* send, double amountWithoutAtom = 1.0);
    ~SendModuleNode() override;

    void connectInport(engine::uint port, const engine::Outport* outport) override;
    const engine::Outport* getInput(engine::uint port) const noexcept
    {
        return port < INPORT_COUNT ? inputs[port] : nullptr;
    }
    engine::Outport* getOutport(engine::uint port) override { return nullptr; }

    void build() override;
    void processMessage(engine::uint messageId, const engine::Arguments* arguments) override;
    void activate() override;
    void deactivate() override;
    engine::ProcessableAndProcessFunc chooseProcessFunc(engine::ProcessableOptions* options) override;
    // The send amount's and the output source's settings anew (the output
    // source's mute list rebuilt from the model).
    void refreshSettingsNode() override;
    void forgetPart(EngineObjectNode* part) override;

    // Audio thread, from the mixer. The send's parameter work follows
    // whether the channel carries signal.
    virtual void setSignalPresent(bool value);
    bool isSignalPresent() const noexcept { return signalPresent; }

    // Audio thread, from the mixer; never allocates.
    void process(const engine::Context* context);

    SendAudioSourceNode* getOutputSource() const noexcept { return outputSource; }
    DecimalValueAtomNode* getAmountNode() const noexcept { return amount; }
    engine::MuteProcessor* getMuteStage() const noexcept { return muteStage; }
    engine::FixedDelayProcessor* getOutputDelay() const noexcept { return outputDelay; }
    bool isForcedSilent() const noexcept { return isMutedBySolo || !isActive; }

protected:
    const engine::Outport* inputs[INPORT_COUNT] = {};
    bool signalPresent = false;

private:
    // The direct input chosen by pre-fader: the channel input or the
    // post-fader signal.
    const engine::Outport* directInput() const noexcept { return inputs[preFader ? 0 : 1]; }
    void connectDelayInput(const engine::Outport* outport);
    // Forced silent and faded out to a gain of 0.
    bool hasSettledSilent() const noexcept;

    DecimalValueAtomNode* amount = nullptr;
    SendAudioSourceNode* outputSource = nullptr;
    engine::MuteProcessor* muteStage = nullptr;
    engine::MultiplicationProcessor21* levelStage = nullptr;
    engine::FixedDelayProcessor* outputDelay = nullptr;
    int32_t alignmentDelay = 0;
    bool preFader = false;
    bool isActive = true;
    bool isMutedBySolo = false;
    bool isDelayed = false;
};

} // namespace tmo::core
