/*
 * Gives an audio destination a buffer of its own, as long as the largest internal block, which is
 * created and destroyed with the node and also answers for the channel count.
 */
#include "tmo/core/AudioDestinationNode.h"

#include "engine/core/Engine.h"
#include "engine/vector/AudioBuffer.h"

namespace tmo::core {

AudioDestinationNode::AudioDestinationNode(EngineObject* destination, uint32_t channels)
    : EngineObjectNode(destination),
      buffer(engine::AudioBuffer::create(engine::EngineConstants::MAX_INTERNAL_BLOCK_SIZE, channels))
{
}

AudioDestinationNode::~AudioDestinationNode()
{
    engine::AudioBuffer::destroy(buffer);
}

uint32_t AudioDestinationNode::getChannelCount() const noexcept
{
    return buffer->channelCount();
}

} // namespace tmo::core
