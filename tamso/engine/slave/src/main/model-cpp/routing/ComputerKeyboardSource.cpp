#include "tmo/routing/ComputerKeyboardSource.h"

#include "tmo/routing/ComputerKeyboardSourceNode.h"

namespace tmo::core {

EngineObjectNode* ComputerKeyboardSource::instantiateNode()
{
    return new ComputerKeyboardSourceNode(this);
}

} // namespace tmo::core
