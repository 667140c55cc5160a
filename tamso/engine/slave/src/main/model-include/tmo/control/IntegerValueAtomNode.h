#pragma once

// IntegerValueAtomNode: the node of an integer value atom. The range is the
// value type's [min, max]; index and value are the same number. The reported
// automation value's unset marker is -42.
//
// Made by the atom's instantiateNode on the model thread, built there
// (`build`: range, first value); run on the audio thread.

#include "tmo/control/AbstractIntegerValueAtomNode.h"

namespace tmo::core {

class IntegerValueAtomNode final : public AbstractIntegerValueAtomNode {
public:
    static constexpr int32_t UNSET = -42;

    // Model thread. `atom` an integer value atom (else the range 0..0 and `value`).
    IntegerValueAtomNode(EngineObject* atom, int32_t value);

    // The voice processors, then range and first value.
    void build() override;
    void resetReportedAutomationValue() override { reportedAutomationValue = UNSET; }

private:
    int32_t initialValue;
};

} // namespace tmo::core
