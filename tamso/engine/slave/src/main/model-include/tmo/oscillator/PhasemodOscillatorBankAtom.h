#pragma once

// PhasemodOscillatorBankAtom: every call of the "operator_matrix" setter
// (changed or not) sends its five rows to the processors, node message 0 with
// (int32 row, four floats) per row; values the array lacks go as 0.
// Object-manager thread.

#include <vector>

#include "tmo/common_atoms/PhasemodOscillatorBankAtomBase.h"

namespace tmo::common_atoms {

class PhasemodOscillatorBankAtom : public PhasemodOscillatorBankAtomBase {
public:
    static constexpr uint32_t MATRIX_ROW_MESSAGE = 0;

    PhasemodOscillatorBankAtom() { setClassTraits(4); }

    void setOperatorMatrix(const std::vector<float>& value) override;
};

} // namespace tmo::common_atoms
