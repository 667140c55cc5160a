/*
 * Creates the engine node for each of the two model classes, handing it its model object.
 */
#include "tmo/matrix/MatrixSlot.h"
#include "tmo/matrix/MatrixTrackSlots.h"
#include "tmo/matrix/MatrixTrackSlotsNode.h"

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
