#include "tmo/core/Transport.h"

#include <algorithm>

#include "tmo/core/NodeReactions.h"
#include "tmo/core/TransportNode.h"

namespace tmo::core {

EngineObjectNode* Transport::instantiateNode()
{
    return new TransportNode(this);
}

void Transport::setIsPlaying(bool value)
{
    TransportBase::setIsPlaying(value);
    // The document's transport follows the node's own play state; only a
    // preview's transport is started and stopped from the user interface.
    if (mPreview) {
        reactions::Message message(*this, IS_PLAYING_MESSAGE);
        message.addBool(value);
        message.send();
    }
}

void Transport::setTempoMap(const std::vector<double>& value)
{
    TransportBase::setTempoMap(value);
    reactions::Message message(*this, TEMPO_MAP_MESSAGE);
    if (!message.deliverable()) {
        return;
    }
    const std::vector<double>& map = getTempoMap();
    double* copy = new double[std::max<size_t>(map.size(), 1)];
    std::copy(map.begin(), map.end(), copy);
    message.addPointer(copy);
    message.addInt32(static_cast<int32_t>(map.size()));
    message.send();
}

} // namespace tmo::core
