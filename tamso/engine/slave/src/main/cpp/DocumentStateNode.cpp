/*
 * Deletes the onset timelines node it owns when destroyed itself.
 */
#include "tmo/core/DocumentStateNode.h"

namespace tmo::core {

DocumentStateNode::~DocumentStateNode()
{
    delete onsetTimelinesNode;
}

} // namespace tmo::core
