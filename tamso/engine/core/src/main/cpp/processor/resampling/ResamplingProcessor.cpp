#include "engine/processor/resampling/ResamplingProcessor.h"

#include "engine/core/Context.h"
#include "engine/core/DynamicPortsProcessor.h"
#include "engine/processor/resampling/LowLatencyFIRResamplingProcessor.h"
#include "engine/processor/resampling/TrivialResamplingProcessor.h"
#include "engine/vector/AudioBuffer.h"

namespace engine {

uint resamplingChannelCount(const PortLayout* layout) {
    if (!layout->outportTypes.empty())
        return port_type::audioChannels(layout->outportTypes[0]);
    return layout->inportTypes.empty() ? 0 : port_type::audioChannels(layout->inportTypes[0]);
}

template <class T>
ResamplingProcessor<T>::ResamplingProcessor(const PortLayout* layout)
    : outport(defaultOutportCapacity(layout->oversampling), resamplingChannelCount(layout)) {
    this->setPorts({&inport}, {&outport});
}

template <class T>
void ResamplingProcessor<T>::process(const Context* context) {
    const AudioBuffer& in = *inport.getBuffer();
    AudioBuffer& out = *outport.getBuffer();
    const uint frames = context->chunkLength;
    if (in.isCompressed()) {
        // One frame stands for the block: pass it on as it is; the resampler's state does not advance.
        out.copyFrom(in, frames);
        return;
    }
    out.layout = out.channels;
    resampler->process(in.samples(), out.samples(), frames);
}

template class ResamplingProcessor<TrivialUpsamplingProcessor>;
template class ResamplingProcessor<TrivialDownsamplingProcessor>;
template class ResamplingProcessor<LowLatencyFIRUpsamplingProcessor>;
template class ResamplingProcessor<LowLatencyFIRDownsamplingProcessor>;

} // namespace engine
