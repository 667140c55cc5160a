#pragma once
// engine::TrivialDownsamplingProcessor and engine::TrivialUpsamplingProcessor — the rate stages of the audio
// outport converter: one audio inport, one audio outport, an integer factor.
//
// The resampler they hold is the simplest one: downsampling keeps every factor-th frame, upsampling holds
// each frame factor times. Both are called with the context of the input rate (its chunk length is the
// input frame count). A compressed input gives a compressed output. Until createResampler ran they publish
// no block routine.

#include "engine/core/FixedPortsProcessor.h"
#include "engine/core/PortLayout.h"
#include "engine/port/Inport.h"
#include "engine/port/Outport.h"

#include <cstddef>

namespace engine {

class TrivialResamplingProcessorBase {
public:
    // Replaces the current resampler by one for `factor` (at least 1) at input rate `inputRate`, for at most
    // `maxInputFrames` frames per block. Not real-time.
    void createResampler(std::uint32_t inputRate, int factor, std::size_t maxInputFrames);
    int getFactor() const noexcept { return factor; }

protected:
    int factor = 0; // 0: no resampler yet
};

class TrivialDownsamplingProcessor : public FixedPortsProcessor<TrivialDownsamplingProcessor, 1, 1>,
                                     public TrivialResamplingProcessorBase {
public:
    // Outport: the channel count of the layout's first outport type, one chunk at the layout's rate.
    TrivialDownsamplingProcessor(const PortLayout* layout, const ProcessorCreationArgument* argument);
    ProcessableAndProcessFunc chooseProcessFunc(ProcessableOptions* options) override;
    // Audio thread; never allocates.
    void process(const Context* context);

    AudioInport inport;
    AudioOutport outport;
};

class TrivialUpsamplingProcessor : public FixedPortsProcessor<TrivialUpsamplingProcessor, 1, 1>,
                                   public TrivialResamplingProcessorBase {
public:
    TrivialUpsamplingProcessor(const PortLayout* layout, const ProcessorCreationArgument* argument);
    ProcessableAndProcessFunc chooseProcessFunc(ProcessableOptions* options) override;
    // Audio thread; never allocates.
    void process(const Context* context);

    AudioInport inport;
    AudioOutport outport;
};

} // namespace engine
