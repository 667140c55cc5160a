#pragma once

// LightweightOscilloscopeNode: up to four signals as min/max columns of
// `samplesPerColumn` samples, free running while its gate is open, captured
// after a trigger event while it is closed. Record (the user interface asks
// for a frame by leaving the handshake byte 0 and says how many columns it
// wants):
//   0 uint8 handshake (0 wanted, 1 engine writing, 2 ready), 1 uint8 gate
//   open, 4 uint32 requested columns (the user interface's), 8 uint32 columns
//   in the frame, 12 uint32 sequence, 16 per column, oldest first, per
//   signal: float32 min, max.
// The column capacity is the smaller of what the record holds and what is
// requested, read once per chunk; a change resizes and clears the column ring
// (allocating, on the audio thread). The engine never waits for the reader.
//
// Inports: 0 ... n-1 the signals (mono audio), n the gate (bool events), n+1
// the trigger (plain events), n+2 samples per column (int events); any other
// index stops the process. Signal counts outside 1 to 4 have no process
// function. Made on the "Object Manager" thread; run on the audio thread.

#include <cstdint>
#include <vector>

#include "tmo/analysis/AnalysisAtomNode.h"
#include "tmo/engine/BufferClearing.h"

namespace tmo::core {

class LightweightOscilloscopeNode : public SharedMemoryAnalysisAtomNode, public BufferClearing {
public:
    static constexpr uint32_t SIGNALS_MESSAGE = 2;
    static constexpr uint32_t MAX_SIGNALS = 4;
    static constexpr int32_t DEFAULT_SAMPLES_PER_COLUMN = 128;

    // The signal count from the model's "signals_count" (as a signed 8-bit value).
    explicit LightweightOscilloscopeNode(EngineObject* atom);

    void connectInport(engine::uint port, const engine::Outport* outport) override;
    // The n signals, the gate, the trigger and the samples per column, so
    // that a device's graph wires exactly the indices `connectInport` takes.
    uint32_t getInputPortCount() const override { return inportCount(signalCount); }
    uint32_t getInputPortType(uint32_t index) const override { return inportType(signalCount, index); }
    // The same for a node of `signals` signals.
    static uint32_t inportCount(int32_t signals) noexcept { return usableSignals(signals) + 3; }
    static uint32_t inportType(int32_t signals, uint32_t index) noexcept;
    // 2 (int32): the signal count; chosen anew.
    void processMessage(engine::uint messageId, const engine::Arguments* arguments) override;
    void activate() override;
    // The document-wide clear: the capture restarts.
    void clearAllBuffers() override;

    uint32_t getColumnCapacity() const noexcept { return columnCapacity; }
    uint32_t getSequence() const noexcept { return sequence; }

protected:
    engine::ProcessableAndProcessFunc chooseReadoutProcessFunc(engine::ProcessableOptions* options) override;

private:
    enum State : int32_t { capturing = 0, complete = 1, armed = 2 };

    void process(const engine::Context* context);
    void restartCapture() noexcept;
    // Frame j of every signal into the current column; true when it closed a column.
    bool capture(uint32_t j) noexcept;
    bool publish() noexcept;
    bool signalsConnected() const noexcept;
    // The signal count, 0 when it lies outside 1 to 4.
    static uint32_t usableSignals(int32_t signals) noexcept;
    uint32_t usableSignals() const noexcept { return usableSignals(signalCount); }

    int32_t signalCount;
    const engine::Outport* signals[MAX_SIGNALS] = {};
    const engine::Outport* gate = nullptr;
    const engine::Outport* trigger = nullptr;
    const engine::Outport* samplesPerColumnInput = nullptr;
    // The chunk's signal samples and their strides (0 for a compressed buffer).
    const float* samples[MAX_SIGNALS] = {};
    uint32_t strides[MAX_SIGNALS] = {};

    bool resetColumn = true;
    int64_t sampleCount = 0;
    int64_t nextColumnAt = 1;
    int32_t samplesPerColumn = DEFAULT_SAMPLES_PER_COLUMN;
    bool gateOpen = true;
    State state = capturing;
    uint32_t columnsWritten = 0;
    float columnMin[MAX_SIGNALS] = {};
    float columnMax[MAX_SIGNALS] = {};
    std::vector<float> ring; // pairs (min, max): one column is n pairs, signal 0 first
    uint32_t ringWriteIndex = 0; // in pairs
    uint32_t sequence = 0;
    uint32_t columnCapacity = 0;
};

} // namespace tmo::core
