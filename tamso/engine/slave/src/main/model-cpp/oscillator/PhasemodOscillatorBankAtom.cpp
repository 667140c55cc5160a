/*
 * Stores a new operator matrix in the atom and forwards it to the node as five messages, each with
 * a row number and four weights.
 */
#include "tmo/oscillator/PhasemodOscillatorBankAtom.h"

#include "engine/core/Arguments.h"

namespace tmo::common_atoms {

void PhasemodOscillatorBankAtom::setOperatorMatrix(const std::vector<float>& value)
{
    PhasemodOscillatorBankAtomBase::setOperatorMatrix(value);
    for (int32_t row = 0; row < 5; ++row) {
        auto* arguments = new engine::ArgumentsToNode();
        arguments->addInt(row);
        for (std::size_t k = 0; k < 4; ++k) {
            const std::size_t index = std::size_t(row) * 4 + k;
            // A list that is too short is filled up with zeros, so each message has its full five
            // arguments.
            arguments->addFloat(index < value.size() ? value[index] : 0.0f);
        }
        sendMessageToNode(MATRIX_ROW_MESSAGE, arguments);
    }
}

} // namespace tmo::common_atoms
