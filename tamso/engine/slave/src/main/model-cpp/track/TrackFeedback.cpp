#include "tmo/track/TrackFeedback.h"

#include "tmo/track/TrackFeedbackNode.h"

namespace tmo::core {

EngineObjectNode* TrackFeedback::instantiateNode()
{
    return new TrackFeedbackNode(this);
}

} // namespace tmo::core
