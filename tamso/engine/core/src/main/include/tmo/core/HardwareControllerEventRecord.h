#pragma once

// The hardware-controller event record: made by the MIDI provider's reader
// (and the direct MIDI mappings), queued by the engine configuration.

#include <cstdint>

namespace tmo::core {

struct HardwareControllerEvent {
    uint32_t kind = 0;        // 0-5
    int32_t controller = 0;   // hardware controller id
    int64_t control = 0;      // control index (up to 2^56 - 1) or control object id
    int32_t argument = 0;     // bit 24: for the document only
    int64_t time = 0;         // ns, high-resolution counter, when the fields were read
    double value = 0;         // kinds 2-5
    uint8_t flag = 0;         // kind 4
};

} // namespace tmo::core
