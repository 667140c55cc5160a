/*
 * Builds the resampler for a pair of input and output rates and hands it to the base class, whose
 * process runs it on each expanded block. The concrete type follows from the outport buffer's
 * channel count, which the base constructor took from the port layout, so createResampler needs no
 * channel argument.
 */
#include "engine/processor/resampling/HighQualityResamplingProcessor.h"

#include "engine/vector/AudioBuffer.h"

#include "dsp/HighQualityRealtimeResampler.h"

#include <memory>

namespace engine {

HighQualityResamplingProcessor::HighQualityResamplingProcessor(const PortLayout* layout,
                                                               const ProcessorCreationArgument*)
    : ResamplingProcessor(layout) {}

void HighQualityResamplingProcessor::createResampler(std::uint32_t inputRate, std::uint32_t outputRate,
                                                     std::size_t maxInputFrames, int qualityCode) {
    const std::uint32_t channels = outport.getBuffer()->channels;
    std::unique_ptr<dsp::Resampler> next;
    // Only 8, 4 and 2 have their own instance; any other count takes the mono one.
    switch (channels) {
    case 8: next = std::make_unique<dsp::OctoHQResampler>(inputRate, outputRate, maxInputFrames, qualityCode); break;
    case 4: next = std::make_unique<dsp::QuadHQResampler>(inputRate, outputRate, maxInputFrames, qualityCode); break;
    case 2: next = std::make_unique<dsp::StereoHQResampler>(inputRate, outputRate, maxInputFrames, qualityCode); break;
    default: next = std::make_unique<dsp::MonoHQResampler>(inputRate, outputRate, maxInputFrames, qualityCode); break;
    }
    // The resampler is complete before it is installed, so an exception while building it leaves
    // the installed one and channelCount as they were.
    install(std::move(next));
    channelCount = channels;
}

} // namespace engine
