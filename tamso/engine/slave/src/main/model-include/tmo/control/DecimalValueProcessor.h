#pragma once

// DecimalValueProcessor: one voice of a continuous parameter under per-voice
// modulation. Consumers of the voice read its proxy outport. The node runs
// it inside its own block, after the node's buffer is ready:
//  - with an active per-voice mapping: the node's buffer plus the first such
//    mapping's modulation for this voice into the voice's own buffer, the
//    further ones added in place; clamped to the node's range, its first
//    sample kept as the voice's readout value, converted from the value's
//    domain into the engine's; the proxy reads the own buffer;
//  - without one: the node's buffer copied, clamped and converted the same
//    way (the node leaves it unclamped, in the value's domain, under
//    per-voice modulation); the readout value is 0.
// A voice without a buffer of its own (no frames) reads the node's output.
//
// Built through its creator singleton on the model thread, linked to the
// node by `connectToNode`; run on the audio thread. Allocates nothing there.

#include <cstdint>

#include "engine/core/FixedPortsProcessor.h"
#include "engine/port/Outport.h"

namespace engine {
struct PortLayout;
struct ProcessorCreationArgument;
}

namespace tmo::core {

class DecimalValueAtomNode;

class DecimalValueProcessor : public engine::FixedPortsProcessor<DecimalValueProcessor, 0, 1> {
public:
    // A buffer of floor(internal rate x block size / engine rate) frames;
    // throws the standard bad-allocation exception.
    DecimalValueProcessor(const engine::PortLayout* layout, const engine::ProcessorCreationArgument* argument);

    engine::ProcessableAndProcessFunc chooseProcessFunc(engine::ProcessableOptions* options) override;

    // Model or audio thread: the node whose buffer, range and mappings it uses.
    void connectToNode(DecimalValueAtomNode* owner) noexcept;
    // The proxy reads the node's output.
    void readNodeOutput() noexcept;
    // The voice's block. Audio thread.
    void process(const engine::Context* context);

    float getReadoutValue() const noexcept { return readoutValue; }
    uint32_t getVoiceIndex() const noexcept { return voiceIndex; }
    const engine::AudioOutport& getOwnOutport() const noexcept { return own; }

private:
    engine::ProxyAudioOutport proxy;
    engine::AudioOutport own;
    DecimalValueAtomNode* node = nullptr;
    uint32_t voiceIndex = 0;
    float readoutValue = 0;
};

} // namespace tmo::core
