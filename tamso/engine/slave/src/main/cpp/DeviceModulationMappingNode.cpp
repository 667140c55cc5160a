/*
 * Applies a voice's modulation out of place: the source is copied for the chunk's length and the
 * in-place version works on the copy, leaving the source buffer unmodulated.
 */
#include "tmo/core/DeviceModulationMappingNode.h"

#include "engine/core/Context.h"
#include "engine/vector/AudioBuffer.h"

namespace tmo::core {

void DeviceModulationMappingNode::applyVoiceModulationTo(const engine::Context* context, uint32_t voice,
                                                         const engine::AudioBuffer& source,
                                                         engine::AudioBuffer& destination)
{
    destination.copyFrom(source, context->chunkLength);
    applyVoiceModulation(context, voice, destination);
}

} // namespace tmo::core
