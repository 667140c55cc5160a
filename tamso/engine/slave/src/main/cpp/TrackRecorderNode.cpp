#include "tmo/core/TrackRecorderNode.h"

#include "engine/core/Arguments.h"
#include "tmo/core/EngineRecordedFileNameProvider.h"
#include "tmo/core/EngineRecordedFileNameProviderNode.h"
#include "tmo/core/TrackRecorder.h"

namespace tmo::core {

TrackRecorderNode::~TrackRecorderNode()
{
    // Queued tasks point at the writers.
    if (currentWriter >= 0) {
        SampleBackgroundWriter::waitForPendingTasks();
    }
}

void TrackRecorderNode::build()
{
    ComponentNode::build();
    auto* recorder = dynamic_cast<TrackRecorder*>(getEngineObject());
    EngineRecordedFileNameProvider* provider = recorder != nullptr ? recorder->getRecordedFileNameProvider() : nullptr;
    fileNameProviderNode =
        provider != nullptr ? provider->createNode<EngineRecordedFileNameProviderNode>() : nullptr;
}

void TrackRecorderNode::processMessage(engine::uint messageId, const engine::Arguments* arguments)
{
    if (messageId == TrackRecorder::FILE_NAME_PROVIDER_MESSAGE && arguments != nullptr && arguments->count > 0) {
        fileNameProviderNode = static_cast<EngineRecordedFileNameProviderNode*>(
            static_cast<EngineObjectNode*>(arguments->getPointer(0)));
    } else if (messageId == TrackRecorder::SIMULATE_ERROR_MESSAGE && arguments != nullptr && arguments->count > 0) {
        for (TrackRecorderSampleBackgroundWriter& writer : writers) {
            writer.simulatedError.store(uint32_t(arguments->getInt(0)));
        }
    } else {
        ComponentNode::processMessage(messageId, arguments);
    }
}

} // namespace tmo::core
