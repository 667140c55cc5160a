#include "tmo/core/Track.h"

#include "engine/core/Arguments.h"
#include "tmo/core/AutoMonitorProcessor.h"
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

void Track::handleNodeMessage(uint32_t messageId, engine::ArgumentsToObject* arguments)
{
    if (messageId == AutoMonitorProcessor::MONITOR_REPORT && arguments != nullptr && arguments->count > 0) {
        publishMonitor(arguments->getBool(0));
    }
}

void Track::describeNode(TrackNode::Settings& settings)
{
    // The track's own values beyond "active" reach the node once the schema
    // describes them; until then a track starts from the defaults.
}

void Track::describeNode(TrackNode::Members& members)
{
    // Member objects whose class makes a node of the part's kind; none yet,
    // so the node makes every part itself.
}

void Track::publishMonitor(bool value)
{
    engineMonitor = value;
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
