/*
 * Makes separate nodes for a single matrix slot and for a track's slots; neither method creates
 * the other's node.
 */
#include "tmo/core/MatrixSlot.h"
#include "tmo/core/MatrixTrackSlots.h"
#include "tmo/core/MatrixTrackSlotsNode.h"

namespace tmo::core {

EngineObjectNode* MatrixSlot::instantiateNode()
{
    return new MatrixSlotNode(this);
}

EngineObjectNode* MatrixTrackSlots::instantiateNode()
{
    return new MatrixTrackSlotsNode(this);
}

} // namespace tmo::core
