#pragma once

// The process record of a VST 3 instance for one I/O state: the process
// data, one bus buffer per bus (at most 64 each way) pointing into the
// audio context's channel-pointer arrays, and the process context. Made on
// the main thread with the I/O state; the audio thread fills it per block.

#include <vector>

#include "plugin/PluginAudioContext.h"
#include "plugin/PluginIOState.h"
#include "plugin/vst3/Vst3Interfaces.h"

namespace plugin::vst3 {

class Vst3NativeAudioContext final : public PluginNativeAudioContext {
public:
    Vst3NativeAudioContext(const PluginIOState& ioState, PluginAudioContext& context);

    // The channel pointers of each bus, from the context's arrays in bus order.
    void bind(PluginAudioContext& context) override;
    ProcessData& getProcessData() { return data; }
    ProcessContext& getProcessContext() { return processContext; }

private:
    const PluginIOState& ioState;
    std::vector<AudioBusBuffers> inputs;
    std::vector<AudioBusBuffers> outputs;
    ProcessData data{};
    ProcessContext processContext{};
};

} // namespace plugin::vst3
