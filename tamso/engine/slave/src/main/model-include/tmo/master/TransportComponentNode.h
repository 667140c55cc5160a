#pragma once

// TransportComponentNode: the transport as fifteen outports inside a device,
// filled every block from what the transport node publishes in the context:
//
//   0 playing (bool events)          1 play position (beats)     2 beats per sample
//   3 time in seconds                4 tempo (BPM)               5 grid ticks (float events)
//   6 position with the shuffle      7 continuous beat time      8 a queued launch is pending (bool)
//   9 bar length (beats)            10 real-time processing (bool)  11 crossfade value
//  12 fill mode (bool events)       13 shuffle-rate factor (one frame)  14 shuffle amount (one frame)
//
// Outports 0 to 4 and 6 to 8 are read `absoluteDelay` frames late from the
// transport's two-second history, so they line up with delay-compensated
// audio. Only outports whose bit is set in the connection mask are computed
// (10 always); the others keep their contents.
//
// Aims: the delay is clamped per block to the history depth minus the block
// (a larger one would index past the ring); negative delays read the newest
// entry. Outports 1, 3, 6, 7 and 9 exist in both sample widths for the
// node's whole life: message 1 only switches which one is written and
// offered, so no outport a consumer still reads is ever freed on the audio
// thread. Consumers take the other width by connecting again.
//
// Made and built on the "Object Manager" thread; messages and processing on
// the audio thread, allocating nothing (the grid-tick buffer grows, as every
// event buffer does, in the room it was made with).

#include <array>
#include <cstdint>
#include <memory>

#include "tmo/component/ComponentNode.h"

namespace engine {
class AudioOutport;
class EventOutport;
} // namespace engine

namespace tmo::common_atoms {

class TransportComponentNode : public core::ComponentNode {
public:
    static constexpr uint32_t OUTPORT_COUNT = 15;
    static constexpr uint32_t ABSOLUTE_DELAY_MESSAGE = 0;
    static constexpr uint32_t DOUBLE_PRECISION_MESSAGE = 1;
    static constexpr uint32_t CONNECTION_MASK_MESSAGE = 2;
    static constexpr uint32_t EVENT_CAPACITY = 32;
    static constexpr uint32_t AUDIO_FRAMES = 1024;

    // Throws "bad allocation".
    TransportComponentNode(core::EngineObject* component, bool doublePrecision, int64_t connectionMask);
    ~TransportComponentNode() override;

    // The component node's build, then the model's absolute delay.
    void build() override;
    // The outport of `port` in the current sample width; null past 14.
    engine::Outport* getOutport(engine::uint port) override;
    uint32_t getOutputPortCount() const override { return OUTPORT_COUNT; }
    // 26 bool events, 9 float events, 0 or 4 (by the width) one-channel
    // audio; 30 past 14.
    uint32_t getOutputPortType(uint32_t index) const override;
    // 0 (int32) the delay, 1 (bool) the width, chosen anew, 2 (int64) the
    // mask; others go to the component node.
    void processMessage(engine::uint messageId, const engine::Arguments* arguments) override;
    engine::ProcessableAndProcessFunc chooseProcessFunc(engine::ProcessableOptions* options) override;

    int32_t getAbsoluteDelay() const noexcept { return absoluteDelay; }
    bool usesDoublePrecision() const noexcept { return doublePrecision; }
    int64_t getConnectionMask() const noexcept { return connectionMask; }

private:
    template <class Sample>
    void process(const engine::Context* context);
    bool computes(uint32_t port) const noexcept { return ((uint64_t(connectionMask) >> port) & 1) != 0; }
    engine::AudioOutport& audio(uint32_t port) const noexcept;
    engine::EventOutport& events(uint32_t port) const noexcept;

    // Per port: the 32-bit (or only) outport; the 64-bit twin where the
    // width can switch.
    std::array<std::unique_ptr<engine::Outport>, OUTPORT_COUNT> narrow;
    std::array<std::unique_ptr<engine::Outport>, OUTPORT_COUNT> wide;
    int32_t absoluteDelay = 0;
    bool doublePrecision;
    int64_t connectionMask;
};

} // namespace tmo::common_atoms
