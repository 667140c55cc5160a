#include "tmo/routing/EngineHardwareAudioDestinationNode.h"

#include <algorithm>

#include "engine/core/Arguments.h"
#include "tmo/routing/EngineHardwareAudioDestination.h"

namespace tmo::core {

void EngineHardwareAudioDestinationNode::build()
{
    AudioDestinationNode::build();
    auto* model = dynamic_cast<EngineHardwareAudioDestination*>(getEngineObject());
    if (model == nullptr) {
        return;
    }
    const std::vector<unsigned char>& bytes = model->getChannelRouting();
    channelIndices.clear();
    for (std::size_t i = 0; i < std::min<std::size_t>(bytes.size(), MAX_ROUTING); ++i) {
        channelIndices.push_back(int32_t(bytes[i]));
    }
    enabled = !channelIndices.empty() && getAudioOutport() != nullptr;
    cueCapable = model->getShouldBeUsedForCueAndPreview();
}

void EngineHardwareAudioDestinationNode::processMessage(engine::uint messageId, const engine::Arguments* arguments)
{
    if (messageId == CUE_AND_PREVIEW_MESSAGE) {
        if (arguments != nullptr && arguments->count > 0) {
            cueCapable = arguments->getBool(0);
        }
        return;
    }
    AudioDestinationNode::processMessage(messageId, arguments);
}

} // namespace tmo::core
