#pragma once

// ArrayReadoutComponentNode and SpectrumReadoutComponentNode: readouts of
// arrays that arrive as events whose payload is the address of the data
// (custom events of 8 payload bytes, port type 0x8008). For every event of
// the block the record gets the counter (then incremented) and the payload:
// `arraySize` floats copied (array readout), or the power of each bin of a
// packed spectrum of 2^order values, N/2 + 1 floats DC to Nyquist (spectrum
// readout). Several events in one chunk overwrite each other; each bumps the
// counter. Nothing beyond the record's size is written.
//
// Spectrum orders outside 5 to 16 have no process function. Made on the
// "Object Manager" thread; run on the audio thread.

#include <cstdint>

#include "tmo/analysis/AnalysisAtomNode.h"

namespace tmo::core {

// The common part: the input, the counter and the order or size (message 2).
class ArrayEventReadoutNode : public SharedMemoryAnalysisAtomNode {
public:
    static constexpr uint32_t INPUT_PORT_TYPE = 0x8008;
    static constexpr uint32_t SIZE_MESSAGE = 2;

    using SharedMemoryAnalysisAtomNode::SharedMemoryAnalysisAtomNode;

    // Inport 0 is only stored; the process function follows at the next choice.
    void connectInport(engine::uint port, const engine::Outport* outport) override;
    // One, so that a device's graph wires it.
    uint32_t getInputPortCount() const override { return 1; }
    uint32_t getInputPortType(uint32_t) const override { return INPUT_PORT_TYPE; }
    uint32_t getCounter() const noexcept { return counter; }

protected:
    // The data address of event `index` of the input's block, or null.
    static const float* dataOf(const engine::Outport* input, uint32_t index, uint32_t& count) noexcept;

    const engine::Outport* input = nullptr;
    uint32_t counter = 0;
};

class ArrayReadoutComponentNode : public ArrayEventReadoutNode {
public:
    // `arraySize` from the model's "array_size" (as a signed 16-bit value).
    explicit ArrayReadoutComponentNode(EngineObject* atom);

    // 2 (int32): the array size.
    void processMessage(engine::uint messageId, const engine::Arguments* arguments) override;

protected:
    engine::ProcessableAndProcessFunc chooseReadoutProcessFunc(engine::ProcessableOptions* options) override;

private:
    void process(const engine::Context* context);

    int32_t arraySize = 0;
};

class SpectrumReadoutComponentNode : public ArrayEventReadoutNode {
public:
    // `order` from the model's "effective_fft_order" (as a signed 8-bit value).
    explicit SpectrumReadoutComponentNode(EngineObject* atom);

    // 2 (int32): the FFT order (a change calls `orderChanged`).
    void processMessage(engine::uint messageId, const engine::Arguments* arguments) override;
    int32_t getOrder() const noexcept { return order; }

protected:
    engine::ProcessableAndProcessFunc chooseReadoutProcessFunc(engine::ProcessableOptions* options) override;
    virtual void orderChanged() {}

    int32_t order = 0;

private:
    void process(const engine::Context* context);
};

} // namespace tmo::core
