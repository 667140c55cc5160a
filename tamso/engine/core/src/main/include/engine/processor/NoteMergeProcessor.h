#pragma once
// engine::NoteMergeProcessor — merges the note streams of n inports (1 to 128) into one outport, in time order.
//
// At equal times a note-off comes before a note-on that was found first, otherwise the earlier inport wins. The
// merge tracks which keys are held (16 channels x 128 keys): a note-on for a key already held is preceded by a
// note-off at the same time (velocity of the note-on), a note-off releases the key. A note-on or note-off whose
// channel or key lies outside the table (channel 0..15, key 0..127) is dropped: no receiver could ever release
// it. With a single inport the events are copied as they come.
//
// Threads: built on the model side (not real-time; throws BadAllocation); run on the audio thread without
// allocating (except the output buffer's own growth).

#include "engine/core/DynamicPortsProcessor.h"
#include "engine/event/Events.h"

#include <bitset>
#include <cstdint>

namespace engine {

template <class E>
class NoteMergeProcessor : public DynamicPortsProcessor {
public:
    static constexpr uint kMaxInports = 128;

    // Every inport is optional: an unconnected one adds nothing.
    NoteMergeProcessor(const PortLayout* layout, const ProcessorCreationArgument* argument);

    bool isInportOptional(uint index) override { return true; }
    ProcessableAndProcessFunc chooseProcessFunc(ProcessableOptions* options) override;
    void deactivate() override;
    void processBlock(const Context* context);

    bool isHeld(std::int32_t channel, std::int32_t key) const noexcept;

private:
    // False when the event was dropped.
    bool pass(const E& event);

    std::bitset<16 * 128> held;
};

extern template class NoteMergeProcessor<NoteEvent>;

} // namespace engine
