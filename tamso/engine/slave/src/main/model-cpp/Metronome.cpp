/*
 * Makes a new MetronomeNode for each call, handing it the model object.
 */
#include "tmo/core/Metronome.h"

#include "tmo/core/MetronomeNode.h"

namespace tmo::core {

EngineObjectNode* Metronome::instantiateNode()
{
    return new MetronomeNode(this);
}

} // namespace tmo::core
