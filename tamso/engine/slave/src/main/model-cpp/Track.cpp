#include "tmo/core/Track.h"

#include "tmo/core/TrackNode.h"
#include "tmo/core/ValueAtomNode.h"

namespace tmo::core {

EngineObjectNode* Track::instantiateNode()
{
    return new TrackNode(this);
}

void Track::onNodeCreated(EngineObjectNode* node)
{
    auto* trackNode = static_cast<TrackNode*>(node);
    for (ValueAtomNode* waiting : waitingParameterNodes) {
        waiting->setOwnerTrackNode(trackNode);
    }
    waitingParameterNodes.clear();
    waitingParameterNodes.shrink_to_fit();
}

void Track::registerParameterNode(ValueAtomNode* node)
{
    if (node == nullptr) {
        return;
    }
    if (mNode != nullptr) {
        node->setOwnerTrackNode(static_cast<TrackNode*>(mNode));
        return;
    }
    waitingParameterNodes.push_back(node);
}

Track* Track::enclosingTrack(modrix::core::ModelObject* object)
{
    for (modrix::core::ModelObject* up = object; up != nullptr; up = up->getParent()) {
        if (auto* track = dynamic_cast<Track*>(up)) {
            return track;
        }
    }
    return nullptr;
}

} // namespace tmo::core
