#include "tmo/core/Track.h"

#include "tmo/core/TrackNode.h"

namespace tmo::core {

EngineObjectNode* Track::instantiateNode()
{
    return new TrackNode(this);
}

} // namespace tmo::core
