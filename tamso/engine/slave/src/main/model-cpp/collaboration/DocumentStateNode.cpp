/*
 * Frees the onset timelines node along with its holder.
 */
#include "tmo/collaboration/DocumentStateNode.h"

namespace tmo::core {

DocumentStateNode::~DocumentStateNode()
{
    delete onsetTimelinesNode;
}

} // namespace tmo::core
