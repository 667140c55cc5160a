/*
 * Creates the preview player's node with the current shown flag and has it hold the nodes of track
 * group and transport.
 */
#include "tmo/collaboration/FilePreviewPlayer.h"

#include "tmo/master/PreviewTransport.h"
#include "tmo/collaboration/FilePreviewPlayerNode.h"
#include "tmo/track/PreviewTrackGroup.h"

namespace tmo::core {

EngineObjectNode* FilePreviewPlayer::instantiateNode()
{
    auto* node = new FilePreviewPlayerNode(this);
    node->isShown = getIsShown();
    node->holdPartsOf(getPreviewTrackGroup(), getPreviewTransport());
    return node;
}

} // namespace tmo::core
