/*
 * Makes a new ComputerKeyboardSourceNode for each call, handing it the model object.
 */
#include "tmo/core/ComputerKeyboardSource.h"

#include "tmo/core/ComputerKeyboardSourceNode.h"

namespace tmo::core {

EngineObjectNode* ComputerKeyboardSource::instantiateNode()
{
    return new ComputerKeyboardSourceNode(this);
}

} // namespace tmo::core
