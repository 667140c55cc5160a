/*
 * Makes the file name provider's node from the base name and recording number held at that moment.
 */
#include "tmo/core/EngineRecordedFileNameProvider.h"

#include "tmo/core/EngineRecordedFileNameProviderNode.h"

namespace tmo::core {

EngineObjectNode* EngineRecordedFileNameProvider::instantiateNode()
{
    return new EngineRecordedFileNameProviderNode(this, getBaseName(), getRecordingNumber());
}

} // namespace tmo::core
