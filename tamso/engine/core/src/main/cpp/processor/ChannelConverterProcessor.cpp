/*
 * Converts float audio between mono and stereo. The channel counts come from the first inport and
 * outport types of the layout, and chooseProcessFunc picks one of two routines from them; both
 * hand the work to the outport's buffer.
 */
#include "engine/processor/ChannelConverterProcessor.h"

#include "engine/core/Context.h"
#include "engine/core/DynamicPortsProcessor.h"
#include "engine/vector/AudioBuffer.h"

namespace engine {

namespace {

// An empty list gives -1, which the constructor hands on to the port_type functions like a real
// type.
PortType firstType(const PortTypeList& types) { return types.empty() ? -1 : types[0]; }

} // namespace

ChannelConverterProcessor::ChannelConverterProcessor(const PortLayout* layout, const ProcessorCreationArgument*)
    : outport(defaultOutportCapacity(layout->oversampling), port_type::audioChannels(firstType(layout->outportTypes))),
      inputChannels(std::uint8_t(port_type::audioChannels(firstType(layout->inportTypes)))),
      inputIs64Bit(port_type::isAudio64(firstType(layout->inportTypes))) {
    setPorts({&inport}, {&outport});
}

ProcessableAndProcessFunc ChannelConverterProcessor::chooseProcessFunc(ProcessableOptions*) {
    const AudioBuffer* out = outport.getBuffer();
    // Both routines are chosen for 4-byte samples only, so a 64-bit port on either side means no
    // conversion.
    if (!inputIs64Bit && out && out->sampleSize == 4) {
        if (inputChannels == 1 && out->channels == 2)
            return ProcessableAndProcessFunc::of(this, &ChannelConverterProcessor::monoToStereo);
        if (inputChannels == 2 && out->channels == 1)
            return ProcessableAndProcessFunc::of(this, &ChannelConverterProcessor::stereoToMono);
    }
    // Any other pair is not converted and not reported: the consumer hears the outport's compressed silence.
    return {};
}

void ChannelConverterProcessor::monoToStereo(const Context* context) {
    outport.getBuffer()->monoToStereoTo(*inport.getBuffer(), context->chunkLength);
}

void ChannelConverterProcessor::stereoToMono(const Context* context) {
    outport.getBuffer()->stereoToMonoTo(*inport.getBuffer(), context->chunkLength);
}

} // namespace engine
