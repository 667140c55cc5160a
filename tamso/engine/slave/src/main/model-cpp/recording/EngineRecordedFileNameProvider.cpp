/*
 * Creates the engine node with the base name and recording number current at that moment.
 */
#include "tmo/recording/EngineRecordedFileNameProvider.h"

#include "tmo/recording/EngineRecordedFileNameProviderNode.h"

namespace tmo::core {

EngineObjectNode* EngineRecordedFileNameProvider::instantiateNode()
{
    return new EngineRecordedFileNameProviderNode(this, getBaseName(), getRecordingNumber());
}

} // namespace tmo::core
