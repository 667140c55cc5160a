#pragma once

// DirectMidiHardwareControlAdjustmentMapping: a mapping that takes a value
// from the messages its value matcher recognises.

#include <cstdint>

#include "tmo/engine_configuration/DirectMidiHardwareControlAdjustmentMappingBase.h"

namespace tmo::engine_configuration {

class DirectMidiHardwareControlAdjustmentMapping : public DirectMidiHardwareControlAdjustmentMappingBase {
public:
    DirectMidiHardwareControlAdjustmentMapping() { setClassTraits(0); }

    // The largest value of `bits` bits, 2^bits - 1, as an unsigned 64-bit
    // value: 0 for no bits, all ones for 64 or more.
    static uint64_t largestValue(int32_t bits) noexcept;

protected:
    bool matchAndHandle(const uint32_t event[2], bool usedAsNoteInput, int64_t time) override;
    // MIDI input thread. A matched value `v` and the largest value `m` of its width.
    virtual void handle(uint64_t v, uint64_t m, int64_t time) = 0;
};

} // namespace tmo::engine_configuration
