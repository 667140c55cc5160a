#pragma once
// engine::ChannelConverterProcessor — mono to stereo (both channels carry the sample) and stereo to mono
// ((left + right) x 0.5) of float audio. Any other pair publishes no block routine and reports nothing, so its
// outport stays compressed silence.

#include "engine/core/FixedPortsProcessor.h"
#include "engine/core/PortLayout.h"
#include "engine/port/Inport.h"
#include "engine/port/Outport.h"

namespace engine {

class ChannelConverterProcessor : public FixedPortsProcessor<ChannelConverterProcessor, 1, 1> {
public:
    // Inport of the layout's first inport type; outport of its first outport type's channel count, one chunk at
    // the layout's rate.
    ChannelConverterProcessor(const PortLayout* layout, const ProcessorCreationArgument* argument);
    ProcessableAndProcessFunc chooseProcessFunc(ProcessableOptions* options) override;
    // Audio thread; never allocate.
    void monoToStereo(const Context* context);
    void stereoToMono(const Context* context);

    AudioInport inport;
    AudioOutport outport;
    std::uint8_t inputChannels;
    bool inputIs64Bit;
};

} // namespace engine
