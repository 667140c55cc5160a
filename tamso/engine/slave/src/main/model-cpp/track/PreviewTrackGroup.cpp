/*
 * Each call makes a new PreviewTrackGroupNode bound to this model object.
 */
#include "tmo/track/PreviewTrackGroup.h"

#include "tmo/track/PreviewTrackGroupNode.h"

namespace tmo::core {

EngineObjectNode* PreviewTrackGroup::instantiateNode()
{
    return new PreviewTrackGroupNode(this);
}

} // namespace tmo::core
