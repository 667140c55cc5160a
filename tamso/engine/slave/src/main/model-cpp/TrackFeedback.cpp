/*
 * Makes a new TrackFeedbackNode for each call, handing it the model object.
 */
#include "tmo/core/TrackFeedback.h"

#include "tmo/core/TrackFeedbackNode.h"

namespace tmo::core {

EngineObjectNode* TrackFeedback::instantiateNode()
{
    return new TrackFeedbackNode(this);
}

} // namespace tmo::core
