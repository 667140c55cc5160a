/*
 * Keeps the engine-side copy of an audio source's channel count and recording delay. The
 * constructor reads both from the model, and later messages replace the delay but not the channel
 * count.
 */
#include "tmo/routing/SelectableAudioSourceNode.h"

#include "engine/core/Arguments.h"
#include "tmo/routing/AudioBusChannels.h"
#include "tmo/routing/SelectableAudioSource.h"

namespace tmo::core {

SelectableAudioSourceNode::SelectableAudioSourceNode(EngineObject* source) : AudioSourceNode(source)
{
    if (auto* model = dynamic_cast<SelectableAudioSource*>(source)) {
        channels = audioBusChannels(model->getAudioBusType());
        recordingDelay = model->getAbsoluteDelayForRecordingCompensation();
    }
}

void SelectableAudioSourceNode::processMessage(engine::uint messageId, const engine::Arguments* arguments)
{
    // A message without arguments leaves the delay as it was.
    if (messageId == RECORDING_DELAY_MESSAGE && arguments != nullptr && arguments->count >= 1) {
        recordingDelay = arguments->getInt(0);
    }
}

} // namespace tmo::core
