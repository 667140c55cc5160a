#pragma once

// The nodes of what hangs off a plug-in device's contents besides the plug-in: the
// output chains, through which pairs of the plug-in's output channels run
// device chains of their own (their sum is the device's main output), and
// the root generic module that holds the device's modulators.
//
//   plug-in outputs --(left, right of each chain)--> chain input -> chain
//   chain outputs summed --> the contents node's main output
//
// Threads: objects on the "Object Manager" thread; nodes built there, run on
// the audio thread by the contents node. A block allocates nothing.

#include <cstdint>
#include <vector>

#include "engine/port/Outport.h"
#include "plugin/PluginAudioContext.h"
#include "tmo/device/NestedDeviceChainContainerNode.h"
#include "tmo/device/NestedDeviceChainNode.h"
#include "tmo/device/RootGenericModuleNode.h"

namespace engine {
class AudioBuffer;
}

namespace tmo::core {




class PluginRootGenericModuleNode final : public RootGenericModuleNode {
public:
    explicit PluginRootGenericModuleNode(RootGenericModule* module, int32_t deviceType = 0)
        : RootGenericModuleNode(module), deviceType(deviceType)
    {
    }
    int32_t deviceType;
};

// One output chain: a nested chain fed from two of the plug-in's output
// channels through its own input buffer.
class PluginOutputNestedDeviceChainNode final : public NestedDeviceChainNode {
public:
    PluginOutputNestedDeviceChainNode(EngineObject* chain, const Setup& setup, DeviceChainNode* embedded, int32_t left,
                                      int32_t right);

    // Message 10 sets left and right (a chain without a left channel loses
    // its input); every message then goes on as a nested chain's.
    void processMessage(engine::uint messageId, const engine::Arguments* arguments) override;

    int32_t left;
    int32_t right;
    // What the chain hears: two plug-in output channels, interleaved.
    engine::AudioOutport input{1024, 2};
    // The chain reads `input` (connected at its first fed block).
    bool wired = false;
};

class PluginMultioutDeviceChainContainerNode final : public MultiNestedDeviceChainContainerNode {
public:
    static constexpr float PEAK_LIMIT = 4.0f;

    explicit PluginMultioutDeviceChainContainerNode(EngineObject* container);

    // No chains: nothing to process.
    engine::ProcessableAndProcessFunc chooseProcessFunc(engine::ProcessableOptions* options) override;

    // Audio thread, from the contents node: feeds each chain with valid
    // channels from the plug-in's outputs, runs it and sums the chains into
    // `output`. True when no chain sounded.
    bool runChains(const engine::Context* context, plugin::PluginAudioContext& audio, engine::AudioBuffer& output);
    bool hasChains() const noexcept { return getChainCount() > 0; }
    bool allSilent = false;

    // The process function (the contents node sets the context and output first).
    void process(const engine::Context* context);
    plugin::PluginAudioContext* audioContext = nullptr;
    engine::AudioBuffer* outputBuffer = nullptr;
};

} // namespace tmo::core
