#pragma once

// SingleSampleResourceNode: the audio side of a single-sample resource. It
// owns one counted reference to its data object, which its node messages
// change and which sample players play; players count their voices on it,
// and the count goes to the resource's shared-memory place for the user
// interface.
//
// Messages (audio thread, before processing): 0 the sample handle (a
// pointer whose reference the node takes over, null for none), 1 loop mode,
// 2 reverse, 3 keytrack, 4 root key, 5 fine tune, 6 gain in dB, 7 to 11
// sample start, sample end, loop start, loop end, loop crossfade length.
// The shared-memory helper's node belongs to the node manager, not to this
// node.

#include <atomic>
#include <cstdint>

#include "tmo/engine/EngineObjectNode.h"
#include "tmo/sampling/SamplerResourceData.h"

namespace tmo::core {

class EngineSharedMemoryHelperNode;

// The node base of every sampler resource.
class SamplerResourceNode : public EngineObjectNode {
public:
    using EngineObjectNode::EngineObjectNode;
    // The data object players play; null for none.
    virtual SamplerResourceData* getResourceData() const noexcept { return nullptr; }
};

class SingleSampleResourceNode final : public SamplerResourceNode {
public:
    enum Message : uint32_t {
        SAMPLE = 0,
        LOOP_MODE = 1,
        REVERSE = 2,
        KEYTRACK = 3,
        ROOT_KEY = 4,
        FINE_TUNE = 5,
        GAIN_DB = 6,
        SAMPLE_START = 7,
        SAMPLE_END = 8,
        LOOP_START = 9,
        LOOP_END = 10,
        LOOP_CROSSFADE_LENGTH = 11,
    };

    // `data` arrives with the one reference the node keeps.
    SingleSampleResourceNode(EngineObject* object, SingleSampleResourceData* data,
                             EngineSharedMemoryHelperNode* sharedMemory);
    ~SingleSampleResourceNode() override;

    SamplerResourceData* getResourceData() const noexcept override { return data; }
    SingleSampleResourceData* getData() const noexcept { return data; }

    void processMessage(engine::uint messageId, const engine::Arguments* arguments) override;
    // Players holding the data stop counting on this node from here on.
    void onDetach() override;

    // Any player's thread. Adds delta and stores the new count where the
    // user interface reads it.
    void countVoice(int32_t delta) noexcept;
    int32_t getVoiceCount() const noexcept { return voiceCount.load(std::memory_order_relaxed); }

private:
    SingleSampleResourceData* data;
    std::atomic<int32_t> voiceCount{0};
    EngineSharedMemoryHelperNode* sharedMemoryHelperNode;
};

} // namespace tmo::core
