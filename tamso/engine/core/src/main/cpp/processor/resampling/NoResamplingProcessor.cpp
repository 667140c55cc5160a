/*
 * Passes a block through at an unchanged rate, with ports sized by the same layout helpers as the
 * real resamplers.
 */
#include "engine/processor/resampling/NoResamplingProcessor.h"

#include "engine/core/Context.h"
#include "engine/core/DynamicPortsProcessor.h"
#include "engine/processor/resampling/ResamplingProcessor.h"
#include "engine/vector/AudioBuffer.h"

namespace engine {

NoResamplingProcessor::NoResamplingProcessor(const PortLayout* layout, const ProcessorCreationArgument*)
    : outport(defaultOutportCapacity(layout->oversampling), resamplingChannelCount(layout)) {
    setPorts({&inport}, {&outport});
}

ProcessableAndProcessFunc NoResamplingProcessor::chooseProcessFunc(ProcessableOptions*) {
    return ProcessableAndProcessFunc::of(this, &NoResamplingProcessor::process);
}

void NoResamplingProcessor::process(const Context* context) {
    // copyFrom keeps a compressed input compressed, so only one frame is copied then; otherwise
    // chunkLength frames are.
    outport.getBuffer()->copyFrom(*inport.getBuffer(), context->chunkLength);
}

} // namespace engine
