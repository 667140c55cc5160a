#pragma once

// SingleMidiEventValueMatcher: one message carries the value. The matcher
// expression decides; the value expression's result keeps its low
// "value_bit_count" bits (all 32 at 32 or more). A width of 0 or less
// matches nothing: it has no value and no largest value.

#include "base/core/SmartPtr.h"
#include "tmo/engine_configuration/SingleMidiEventValueMatcherBase.h"

namespace tmo::engine_configuration {

class SingleMidiEventValueMatcher : public SingleMidiEventValueMatcherBase {
public:
    SingleMidiEventValueMatcher() { setClassTraits(0); }

    void afterRead(const modrix::core::ReadOptions& options) override;
    Match match(const MidiEventExpressionEvent& event) override;

private:
    base::core::SmartPtr<MidiEventExpression> mMatcher;
    base::core::SmartPtr<MidiEventExpression> mValue;
};

} // namespace tmo::engine_configuration
