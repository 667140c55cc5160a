#pragma once

// Hardware-controller events on their way from the MIDI provider's reader to
// the engine configuration's tick and to the document.
//
// HardwareControllerEvent: one event, laid out as the reader fills it.
// HardwareControllerEventQueue: a ring of 1024 events with one producer and
// one consumer; each counter is written by one side only, so neither side
// takes a lock. The producer chooses what a full ring means: wait for the
// consumer (the configuration's own queue, drained every tick), or wait a
// bounded time and drop (the document's queue, whose consumer, the audio
// thread, may be gone while the document detaches it).
//
// Threads: push on the producer's thread (the "MIDI Server Reader"); pop on
// the consumer's (the configuration's "Object Manager" tick, or the audio
// thread for the document's queue: pop never allocates and takes no lock).

#include <atomic>
#include <chrono>
#include <cstdint>

namespace tmo::engine_configuration {

struct HardwareControllerEvent {
    // Bit 24 of `argument`: the event is for the document only.
    static constexpr int32_t documentOnlyBit = 1 << 24;

    uint32_t kind = 0;      // 0..5
    int32_t controller = 0; // hardware controller id
    int64_t control = 0;    // index when below 2^56, else a control object id
    int32_t argument = 0;
    int64_t time = 0;       // ns, high-resolution counter
    double value = 0;       // kinds 2..5
    uint8_t flag = 0;       // kind 4

    bool isForDocumentOnly() const noexcept { return (argument & documentOnlyBit) != 0; }
};

class HardwareControllerEventQueue {
public:
    static constexpr uint64_t capacity = 1024;

    // Producer. Waits, yielding the processor, while the ring is full, then
    // appends.
    void push(const HardwareControllerEvent& event) noexcept;
    // Producer. Waits at most `limit` for room; false (nothing appended) when
    // the ring stayed full.
    bool pushWithin(const HardwareControllerEvent& event, std::chrono::nanoseconds limit) noexcept;
    // Consumer. Takes the oldest event; false when the ring is empty.
    bool pop(HardwareControllerEvent& event) noexcept;
    // Either side: events written and not yet read.
    uint64_t unread() const noexcept;

private:
    bool hasRoom() const noexcept;
    void append(const HardwareControllerEvent& event) noexcept;

    HardwareControllerEvent entries[capacity];
    std::atomic<uint64_t> readCount{0};
    std::atomic<uint64_t> writeCount{0};
};

} // namespace tmo::engine_configuration
