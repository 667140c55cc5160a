/*
 * Makes a new FilePreviewPlayerNode for each call, handing it the model object.
 */
#include "tmo/core/FilePreviewPlayer.h"

#include "tmo/core/FilePreviewPlayerNode.h"

namespace tmo::core {

EngineObjectNode* FilePreviewPlayer::instantiateNode()
{
    return new FilePreviewPlayerNode(this);
}

} // namespace tmo::core
