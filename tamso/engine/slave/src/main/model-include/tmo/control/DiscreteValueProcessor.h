#pragma once

// DiscreteValueProcessor<T>: one voice of a switch (bool) or an integer or
// choice parameter (int32_t) under per-voice modulation. Consumers of the
// voice read its proxy outport (outport 0), which forwards to the node's
// value outport while the voice is unmodulated and to the voice's own
// outport (room for 32 events) while a per-voice mapping moves it.
//
// Its block, run by the node inside the node's own block (after the node's
// events are written): the voice's modulation from the active per-voice
// mappings; none (a compressed 0) forwards to the node's outport; else the
// node's events are followed sample by sample, rounded or thresholded with
// the voice's modulation, and every change is appended to the own outport.
//
// Built through its creator singleton on the model thread; linked to the
// node by the node's `connectVoiceProcessor`; run on the audio thread,
// allocating nothing.

#include <cstdint>
#include <memory>

#include "engine/core/FixedPortsProcessor.h"
#include "engine/port/Outport.h"
#include "tmo/control/DiscreteValueAtomNode.h"

namespace engine {
struct PortLayout;
struct ProcessorCreationArgument;
}

namespace tmo::core {

class Atom;

template <class T>
class DiscreteValueProcessor : public engine::FixedPortsProcessor<DiscreteValueProcessor<T>, 0, 1> {
public:
    static constexpr uint16_t OWN_CAPACITY = 32;

    // Throws the standard bad-allocation exception.
    DiscreteValueProcessor(const engine::PortLayout* layout, const engine::ProcessorCreationArgument* argument);

    engine::ProcessableAndProcessFunc chooseProcessFunc(engine::ProcessableOptions* options) override;

    // The node whose outport, range and mappings it uses; the proxy reads the node's outport.
    void connectToNode(DiscreteValueAtomNode<T>* owner) noexcept;
    // The proxy reads the node's outport.
    void readNodeOutput() noexcept;
    // The voice's block. Audio thread.
    void process(const engine::Context* context);

    uint32_t getVoiceIndex() const noexcept { return voiceIndex; }
    const engine::DiscreteParameterOutport& getOwnOutport() const noexcept { return own; }
    Atom* getAtom() const noexcept { return atom; }
    T lastOutput{};

private:
    Atom* atom = nullptr;
    engine::ProxyEventOutport proxy;
    DiscreteValueAtomNode<T>* node = nullptr;
    engine::DiscreteParameterOutport own;
    engine::AudioOutport modulation;
    std::unique_ptr<T[]> modulated; // the block's modulated values, made once
    uint32_t voiceIndex = 0;
    bool forwarding = true;
};

extern template class DiscreteValueProcessor<int32_t>;
extern template class DiscreteValueProcessor<bool>;

} // namespace tmo::core
