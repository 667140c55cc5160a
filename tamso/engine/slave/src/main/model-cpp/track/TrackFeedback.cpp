/*
 * Lets a track feedback model object create its engine node.
 */
#include "tmo/track/TrackFeedback.h"

#include "tmo/sequencer/TrackFeedbackNode.h"

namespace tmo::core {

EngineObjectNode* TrackFeedback::instantiateNode()
{
    return new TrackFeedbackNode(this);
}

} // namespace tmo::core
