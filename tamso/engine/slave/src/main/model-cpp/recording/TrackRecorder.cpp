#include "tmo/core/TrackRecorder.h"

#include "engine/core/Arguments.h"
#include "tmo/core/EngineRecordedFileNameProvider.h"
#include "tmo/core/TrackRecorderNode.h"

namespace tmo::core {

EngineObjectNode* TrackRecorder::instantiateNode()
{
    return new TrackRecorderNode(this);
}

void TrackRecorder::setRecordedFileNameProvider(EngineRecordedFileNameProvider* target)
{
    if (target != getRecordedFileNameProvider()) {
        TrackRecorderBase::setRecordedFileNameProvider(target);
    }
    auto* arguments = new engine::ArgumentsToNode();
    arguments->addPointer(target != nullptr ? target->getNode() : nullptr);
    sendMessageToNode(FILE_NAME_PROVIDER_MESSAGE, arguments);
}

void TrackRecorder::simulateErrorOnRecordingAudio(int32_t when)
{
    auto* arguments = new engine::ArgumentsToNode();
    arguments->addInt(when);
    sendMessageToNode(SIMULATE_ERROR_MESSAGE, arguments);
}

} // namespace tmo::core
