#pragma once

// ModuleVoiceStates: what the root of a polyphonic module tells the readouts
// inside it about its voices: one state byte per voice slot (non-zero = the
// voice sounds). The value LED and the polyphonic observer find it by a type
// test on their parent node; without one they read voice 0 only.
//
// Audio thread: read while the readouts process.

#include <cstdint>

namespace tmo::core {

class ModuleVoiceStates {
public:
    virtual ~ModuleVoiceStates() = default;
    // The state bytes of the module's voice slots, `count` of them (0 and
    // null while the module has no voices).
    virtual const uint8_t* getVoiceStates(uint32_t& count) const noexcept = 0;
};

} // namespace tmo::core
