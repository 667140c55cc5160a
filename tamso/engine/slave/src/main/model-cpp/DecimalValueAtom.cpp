#include "tmo/core/DecimalValueAtom.h"

#include "tmo/core/DecimalValueAtomNode.h"

namespace tmo::core {

EngineObjectNode* DecimalValueAtom::instantiateNode()
{
    return new DecimalValueAtomNode(this, getValue());
}

} // namespace tmo::core
