/*
 * Holds the block processing shared by the resampling processors, which differ in the resampler
 * they install. Each derived class builds its resampler in createResampler; process then feeds it
 * expanded blocks and passes compressed ones around it. A resampler must be installed before the
 * first expanded block, because process calls it without a test.
 */
#include "engine/processor/resampling/ResamplingProcessor.h"

#include "engine/core/Context.h"
#include "engine/core/DynamicPortsProcessor.h"
#include "engine/processor/resampling/HighQualityResamplingProcessor.h"
#include "engine/processor/resampling/LowLatencyFIRResamplingProcessor.h"
#include "engine/processor/resampling/TrivialResamplingProcessor.h"
#include "engine/vector/AudioBuffer.h"

#include <algorithm>

namespace engine {

uint resamplingChannelCount(const PortLayout* layout) {
    // The outport decides; the first inport is asked only when there are no outports, and a layout
    // with neither gives 0.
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
    const std::size_t written = resampler->process(in.samples(), out.samples(), frames);
    // Decided at compile time by whether T declares the member, so the other processors carry no
    // fill code and ignore the written count.
    if constexpr (requires { T::kZeroFillsShortBlocks; }) {
        // A converter of free ratios returns the frames it wrote; what it left of the buffer reads as silence.
        const std::size_t end = std::size_t(out.channels) * out.capacity;
        // Counts samples, not frames: a stereo buffer of capacity 512 with 300 frames written has
        // 600 of 1024 samples filled, and the last 424 are zeroed.
        const std::size_t filled = written * out.channels;
        if (filled < end)
            std::fill(out.samples() + filled, out.samples() + end, 0.0f);
    }
}

// The template bodies live in this source file, so a new derived processor needs its own line here
// or it will not link. Its header must be included above, since the requires test has to see the
// complete class.
template class ResamplingProcessor<TrivialUpsamplingProcessor>;
template class ResamplingProcessor<TrivialDownsamplingProcessor>;
template class ResamplingProcessor<LowLatencyFIRUpsamplingProcessor>;
template class ResamplingProcessor<LowLatencyFIRDownsamplingProcessor>;
template class ResamplingProcessor<HighQualityResamplingProcessor>;

} // namespace engine
