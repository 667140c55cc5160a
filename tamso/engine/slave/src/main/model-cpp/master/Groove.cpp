/*
 * Builds the processing node of a groove and hands it the six setting atoms it reads.
 */
#include "tmo/master/Groove.h"

#include "tmo/core/GrooveAccentAmountValueAtom.h"
#include "tmo/core/GrooveAccentPhaseValueAtom.h"
#include "tmo/core/GrooveAccentRateValueAtom.h"
#include "tmo/core/GrooveEnabledValueAtom.h"
#include "tmo/master/GrooveNode.h"
#include "tmo/core/GrooveShuffleRateValueAtom.h"
#include "tmo/core/GrooveShuffleValueAtom.h"

namespace tmo::core {

EngineObjectNode* Groove::instantiateNode()
{
    auto* node = new GrooveNode(this);
    // Order matters: atoms of the same type swapped here would still compile and exchange their
    // roles.
    node->takeAtomNodes(getAccentAmount(), getAccentPhase(), getAccentRate(), getShuffleAmount(), getShuffleRate(),
                        getEnabled());
    return node;
}

} // namespace tmo::core
