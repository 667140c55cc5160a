#include "tmo/core/Track.h"

#include "tmo/core/TrackNode.h"
#include "tmo/core/ValueAtomNode.h"

namespace tmo::core {

EngineObjectNode* Track::instantiateNode()
{
    return new TrackNode(this);
}

} // namespace tmo::core

namespace tmo::core {

void Track::onNodeCreated(EngineObjectNode* node)
{
    TrackBase::onNodeCreated(node);
    auto* trackNode = dynamic_cast<TrackNode*>(node);
    for (ValueAtomNode* waiting : mWaitingValueAtomNodes) {
        waiting->setTrackNode(trackNode);
    }
    mWaitingValueAtomNodes.clear();
}

} // namespace tmo::core
