/*
 * Returns a new OnscreenKeyboardSourceNode bound to this source model on each call.
 */
#include "tmo/routing/OnscreenKeyboardSource.h"

#include "tmo/routing/OnscreenKeyboardSourceNode.h"

namespace tmo::core {

EngineObjectNode* OnscreenKeyboardSource::instantiateNode()
{
    return new OnscreenKeyboardSourceNode(this);
}

} // namespace tmo::core
