#include "tmo/core/OnscreenKeyboardSource.h"

#include "tmo/core/OnscreenKeyboardSourceNode.h"

namespace tmo::core {

EngineObjectNode* OnscreenKeyboardSource::instantiateNode()
{
    return new OnscreenKeyboardSourceNode(this);
}

} // namespace tmo::core
