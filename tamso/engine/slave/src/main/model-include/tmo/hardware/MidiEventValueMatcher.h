#pragma once

// MidiEventValueMatcher: recognises the messages that carry a control's
// value and takes the value, with its width in bits, from them. MIDI input
// thread, one thread per input.

#include <cstdint>

#include "midiserver/MidiEventMatcher.h"
#include "tmo/engine_configuration/MidiEventValueMatcherBase.h"

namespace tmo::engine_configuration {

class MidiEventValueMatcher : public MidiEventValueMatcherBase {
public:
    struct Match {
        bool matched = false;
        uint64_t value = 0;
        int32_t bits = 0;
    };

    MidiEventValueMatcher() { setClassTraits(0); }

    virtual Match match(const MidiEventExpressionEvent& event) = 0;
};

} // namespace tmo::engine_configuration
