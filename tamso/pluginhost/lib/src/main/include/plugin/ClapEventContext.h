#pragma once

// ClapEventContext: the CLAP events of one block on one audio thread.
//
// Input events are copied into an arena. Events that arrive in time order
// (notes, MIDI) join the in-order list; events that arrive in any order
// (parameter values and modulations) go into sixteen time windows of 64
// frames. mergeEvents interleaves the two into the order the plug-in reads:
// per window, the timed events first, then the in-order events of the same
// window. Times of 1,024 frames or more, which only a malformed block can
// carry, fall into the last window, and at most sixteen windows are merged.
//
// Output events a plug-in pushes are copied into a second arena (at most
// 1,024 bytes each). The growing push may allocate; the other never does.
//
// Prepared room, within which nothing is allocated: 4,096 bytes of input
// events with up to 64 timed events per window, 256 in-order and 512 merged
// events, 24,576 bytes or 512 output events. Beyond it the storage grows on
// the audio thread and keeps its larger size.
//
// Threads: one audio thread at a time. No locks.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "plugin/clap/ClapEvents.h"

namespace plugin {

class ClapEventContext {
public:
    static constexpr int WINDOW_COUNT = 16;
    static constexpr std::uint32_t WINDOW_FRAMES = 64;
    static constexpr std::uint32_t MAX_OUTPUT_EVENT_SIZE = 1024;

    // Throws std::bad_alloc ("bad allocation").
    ClapEventContext();
    ~ClapEventContext();
    ClapEventContext(const ClapEventContext&) = delete;
    ClapEventContext& operator=(const ClapEventContext&) = delete;

    // Empties every list and both arenas and clears the merged mark.
    void beginBlock();
    // An event that arrives in time order. Throws std::bad_alloc when the arena cannot grow.
    void addEvent(const clap::clap_event_header& event);
    // An event that arrives in any order.
    void addTimedEvent(const clap::clap_event_header& event);
    // Builds the merged order for a block of that many frames.
    void mergeEvents(std::int32_t frames);

    // What the plug-in reads (merged order once merged, else the in-order list).
    const clap::clap_input_events* getInputEvents() const { return &inputEvents; }
    // What the plug-in writes to; its push grows the storage.
    const clap::clap_output_events* getOutputEvents() const { return &outputEvents; }
    // The same output, with a push that never allocates.
    const clap::clap_output_events* getNonAllocatingOutputEvents() const { return &nonAllocatingOutputEvents; }
    // The pushed output events, to read after processing.
    const clap::clap_input_events* getOutputView() const { return &outputView; }

    // The list operations behind the interfaces above. get returns null
    // outside the list.
    std::uint32_t inputSize() const;
    const clap::clap_event_header* inputGet(std::uint32_t index) const;
    bool tryPush(const clap::clap_event_header* event);
    bool tryPushWithoutAllocating(const clap::clap_event_header* event);
    std::uint32_t outputSize() const { return static_cast<std::uint32_t>(outputOffsets.size()); }
    const clap::clap_event_header* outputGet(std::uint32_t index) const;

private:
    struct Arena {
        std::size_t capacity = 0;
        std::size_t used = 0;
        unsigned char* bytes = nullptr;
    };
    std::uint32_t store(const clap::clap_event_header& event);
    const clap::clap_event_header* inputAt(std::uint32_t offset) const;
    bool fitsOutput(const clap::clap_event_header* event) const;
    std::uint32_t placeOutput(const clap::clap_event_header* event, std::size_t start);

    Arena input;
    std::vector<std::uint32_t> windows[WINDOW_COUNT];
    std::vector<std::uint32_t> inOrder;
    std::vector<std::uint32_t> merged;
    clap::clap_input_events outputView;
    clap::clap_output_events outputEvents;
    clap::clap_output_events nonAllocatingOutputEvents;
    Arena output;
    std::vector<std::uint32_t> outputOffsets;
    bool mergedMark = false;
    clap::clap_input_events inputEvents;
};

} // namespace plugin
