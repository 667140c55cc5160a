#pragma once

// SequencedMidiEventValueMatcher: two messages carry one value (such as the
// halves of a 14-bit controller value). It waits for the first matcher's
// message, then only for the second's; the second completes the value,
// high part first or last, and the width is the sum. The first part is
// shifted as a 32-bit value, so a shift by 32 or more leaves nothing of it.
// The waiting state persists between messages of the input.

#include <cstdint>

#include "tmo/engine_configuration/SequencedMidiEventValueMatcherBase.h"

namespace tmo::engine_configuration {

class SequencedMidiEventValueMatcher : public SequencedMidiEventValueMatcherBase {
public:
    SequencedMidiEventValueMatcher() { setClassTraits(0); }

    Match match(const MidiEventExpressionEvent& event) override;

    // (first << shift) as a 32-bit value, 0 for shifts outside 0..31, or'ed
    // with `second`.
    static uint64_t combine(uint64_t first, int32_t shift, uint64_t second) noexcept;

private:
    bool mWaitingForSecond = false;
    uint64_t mFirstValue = 0;
    int32_t mFirstBits = 0;
};

} // namespace tmo::engine_configuration
