/*
 * Gives a FilePreviewPlayer its engine node, a new one per call.
 */
#include "tmo/resource/FilePreviewPlayer.h"

#include "tmo/resource/FilePreviewPlayerNode.h"

namespace tmo::core {

EngineObjectNode* FilePreviewPlayer::instantiateNode()
{
    return new FilePreviewPlayerNode(this);
}

} // namespace tmo::core
