#pragma once
// engine::BandlimitedImpulseProcessor — turns a stream of timed amplitudes into audio made of band-limited
// impulses placed with sub-sample precision: each impulse adds 16 taps of the shared band-limited impulse
// table (bandlimitedImpulseTable), its peak 7 + j/256 frames after its frame for the fraction j of its time.
// The taps reaching past the block end are carried into the next block (the outport holds 16 frames more
// than a chunk).
//
// Ports (from the layout): inport 0 impulse events (8 bytes: time, float amplitude), outport 0 audio of 1 or 2
// channels. Threads: built on the model side; run on the audio thread (never allocates).

#include "engine/core/DynamicPortsProcessor.h"

#include <cstdint>

namespace engine {

// The process-wide 16-tap band-limited impulse table: 257 rows of 16 taps and 16 slopes for the fractions
// j / 256 (a Blackman-windowed sinc with cut-off 0.85), the same table the FIR interpolator holds. Any thread.
const float* bandlimitedImpulseTable() noexcept;

class BandlimitedImpulseProcessor : public DynamicPortsProcessor {
public:
    static constexpr uint kTailFrames = 16;

    // Not real-time; throws BadAllocation.
    BandlimitedImpulseProcessor(const PortLayout* layout, const ProcessorCreationArgument* argument);

    ProcessableAndProcessFunc chooseProcessFunc(ProcessableOptions* options) override;
    uint getOutportCapacity(uint index, uint defaultCapacity) override { return defaultCapacity + kTailFrames; }

    // Audio thread; never allocates.
    void processBlock(const Context* context);

    // Float offset of the 16 frames written past the previous block's end; 0 = none.
    std::uint32_t tail = 0;
};

} // namespace engine
