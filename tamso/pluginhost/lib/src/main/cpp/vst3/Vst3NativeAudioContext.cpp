/*
 * Prepares the VST3 process data for one IO layout and points its buses at the channel arrays of
 * an audio context. The bus vectors are sized once in the constructor; bind() then only rewrites
 * pointers, so another context can be attached without allocating.
 */
#include "plugin/vst3/Vst3NativeAudioContext.h"

#include <algorithm>

namespace plugin::vst3 {

namespace {

void makeBuses(const PluginAudioBusList& buses, std::vector<AudioBusBuffers>& out)
{
    const std::size_t count = std::min<std::size_t>(buses.size(), 64);
    out.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
        out[i].numChannels = buses[i]->getChannelCount();
        out[i].silenceFlags = 0;
        out[i].channelBuffers32 = nullptr;
    }
}

// Buses take consecutive runs of the channel array. With buses of 2 and 1 channels and 2
// available, the first starts at channel 0 and the second, ending at 3, gets null.
void point(std::vector<AudioBusBuffers>& buses, float* const* channels, std::int32_t available)
{
    std::int32_t first = 0;
    for (AudioBusBuffers& bus : buses) {
        // Channels past the context's arrays would be read out of bounds.
        bus.channelBuffers32 = first + bus.numChannels <= available ? const_cast<float**>(channels) + first : nullptr;
        first += bus.numChannels;
    }
}

} // namespace

Vst3NativeAudioContext::Vst3NativeAudioContext(const PluginIOState& state, PluginAudioContext& context)
    : ioState(state)
{
    makeBuses(state.getInputBuses(), inputs);
    makeBuses(state.getOutputBuses(), outputs);
    data.processMode = kRealtime;
    data.symbolicSampleSize = kSample32;
    data.numInputs = static_cast<int32>(inputs.size());
    data.numOutputs = static_cast<int32>(outputs.size());
    // data keeps raw addresses into these vectors and of processContext, so the vectors must not
    // be resized afterwards.
    data.inputs = inputs.empty() ? nullptr : inputs.data();
    data.outputs = outputs.empty() ? nullptr : outputs.data();
    data.processContext = &processContext;
    processContext.state = 0x2600;
    bind(context);
}

void Vst3NativeAudioContext::bind(PluginAudioContext& context)
{
    point(inputs, context.getInputChannels(), context.getInputChannelCount());
    point(outputs, context.getOutputChannels(), context.getOutputChannelCount());
}

} // namespace plugin::vst3
