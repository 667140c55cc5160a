// Stand-in rate stages: hold and pick. The converter's factor and capacity contract is what the later
// resamplers keep.

#include "engine/processor/TrivialResamplingProcessors.h"

#include "engine/core/Context.h"
#include "engine/core/DynamicPortsProcessor.h"
#include "engine/vector/AudioBuffer.h"

#include <algorithm>

namespace engine {

namespace {

// Only the first outport type counts; a layout without outports gives 0 channels, and the sample
// loops then have nothing to copy.
uint firstOutportChannels(const PortLayout* layout) {
    return layout->outportTypes.empty() ? 0 : port_type::audioChannels(layout->outportTypes[0]);
}

// A compressed input stays compressed: its first 32 bytes are the repeated frame.
bool passCompressed(const AudioBuffer& in, AudioBuffer& out) noexcept {
    // A layout of 0 marks a compressed buffer; any other value returns false and leaves out
    // untouched, so the caller goes on to its sample loop.
    if (in.layout != 0)
        return false;
    // Eight floats are copied whatever the channel count, so a stereo frame arrives with its four
    // repeats. A constant block is the same at any rate, which is why the factor plays no part
    // here.
    std::copy(in.samples(), in.samples() + 8, out.samples());
    out.layout = 0;
    return true;
}

} // namespace

void TrivialResamplingProcessorBase::createResampler(std::uint32_t, int newFactor, std::size_t) {
    // Anything below 1 becomes 1, so a factor of 0 can be seen only before this call, and process
    // never divides by zero after it.
    factor = newFactor < 1 ? 1 : newFactor;
}

TrivialDownsamplingProcessor::TrivialDownsamplingProcessor(const PortLayout* layout, const ProcessorCreationArgument*)
    : outport(defaultOutportCapacity(layout->oversampling), firstOutportChannels(layout)) {
    setPorts({&inport}, {&outport});
}

ProcessableAndProcessFunc TrivialDownsamplingProcessor::chooseProcessFunc(ProcessableOptions*) {
    // With no factor set there is nothing to run, so an empty choice is returned instead of
    // process.
    if (factor == 0)
        return {};
    return ProcessableAndProcessFunc::of(this, &TrivialDownsamplingProcessor::process);
}

void TrivialDownsamplingProcessor::process(const Context* context) {
    const AudioBuffer& in = *inport.getBuffer();
    AudioBuffer& out = *outport.getBuffer();
    if (passCompressed(in, out))
        return;
    const uint channels = out.channels;
    // chunkLength counts input frames and the division drops a remainder: 512 frames at factor 4
    // give 128 output frames.
    const uint frames = context->chunkLength / uint(factor);
    const float* source = in.samples();
    float* target = out.samples();
    // Keeps the first frame of each group of factor frames, with no filtering. In stereo at factor
    // 4, output frame 3, channel 1 is target[7], read from source[3 * 4 * 2 + 1], which is
    // source[25]. The outport's channel count strides both buffers, so the input must have the
    // same count.
    for (uint f = 0; f < frames; ++f)
        for (uint c = 0; c < channels; ++c)
            target[f * channels + c] = source[f * uint(factor) * channels + c];
    out.layout = channels;
}

TrivialUpsamplingProcessor::TrivialUpsamplingProcessor(const PortLayout* layout, const ProcessorCreationArgument*)
    : outport(defaultOutportCapacity(layout->oversampling), firstOutportChannels(layout)) {
    setPorts({&inport}, {&outport});
}

ProcessableAndProcessFunc TrivialUpsamplingProcessor::chooseProcessFunc(ProcessableOptions*) {
    if (factor == 0)
        return {};
    return ProcessableAndProcessFunc::of(this, &TrivialUpsamplingProcessor::process);
}

void TrivialUpsamplingProcessor::process(const Context* context) {
    const AudioBuffer& in = *inport.getBuffer();
    AudioBuffer& out = *outport.getBuffer();
    if (passCompressed(in, out))
        return;
    const uint channels = out.channels;
    // Here chunkLength is the input length; the loops write factor times as many frames, and the
    // outport needs room for them.
    const uint frames = context->chunkLength;
    const float* source = in.samples();
    float* target = out.samples();
    // Each input frame is held for factor output frames. In stereo at factor 2, frame 3 with k = 1
    // writes target[14] and target[15] from source[6] and source[7].
    for (uint f = 0; f < frames; ++f)
        for (uint k = 0; k < uint(factor); ++k)
            for (uint c = 0; c < channels; ++c)
                target[(f * uint(factor) + k) * channels + c] = source[f * channels + c];
    out.layout = channels;
}

} // namespace engine
