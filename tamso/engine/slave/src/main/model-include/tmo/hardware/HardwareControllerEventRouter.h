#pragma once

// HardwareControllerEventRouter: where the MIDI provider's reader hands
// hardware-controller events: the configuration's own queue (drained on its
// tick) and, while a document is attached, the document's queue (read by the
// project's root node on the audio thread).
//
// Aims: the configuration's queue loses nothing: a full queue makes the
// reader wait for the tick. The document's queue must never hold the reader
// for long: its attach, detach and push share one spin lock, and once the
// engine is detached from the device nobody drains it while the document,
// on the "Object Manager" thread, waits for that lock to detach it. So a push
// into a full document queue waits a few blocks' time, then drops the event
// with one warning line. While events are blocked (an offline render) every
// event is dropped.
//
// Producers: the provider's reader and the direct MIDI mappings on the MIDI
// input threads may queue at the same time. The configuration's queue has
// one write counter, so its pushes are serialised by a producer lock, which
// is released while a full queue is waited for.
//
// Threads: queue on any thread; drain on the "Object Manager" tick;
// attach and detach wherever the document does them; setEventsBlocked on the
// rendering queue's thread.

#include <atomic>
#include <chrono>
#include <functional>

#include "tmo/hardware/HardwareControllerEvent.h"

namespace tmo::engine_configuration {

using core::HardwareControllerEvent;
using core::HardwareControllerEventQueue;

class HardwareControllerEventRouter {
public:
    // Bit 24 of an event's argument: the event is for the document only.
    static constexpr int32_t documentOnlyBit = 1 << 24;
    // How long a push waits for room in the document's queue.
    static constexpr std::chrono::milliseconds documentQueueWait{100};

    HardwareControllerEventRouter();
    ~HardwareControllerEventRouter();

    // Any thread.
    void queue(const HardwareControllerEvent& event) noexcept;
    // The consumer's thread. Hands every unread event of the configuration's
    // queue, in order, to `handler` (none: dropped); returns how many.
    int drain(const std::function<void(const HardwareControllerEvent&)>& handler);

    // Under the spin lock: the document's queue. Detaching names the queue,
    // so a late detach never drops a newer document's queue.
    void attachDocumentQueue(HardwareControllerEventQueue* queue) noexcept;
    void detachDocumentQueue(HardwareControllerEventQueue* queue) noexcept;

    void setEventsBlocked(bool blocked) noexcept { eventsBlocked.store(blocked, std::memory_order_release); }
    bool areEventsBlocked() const noexcept { return eventsBlocked.load(std::memory_order_acquire); }

private:
    void lock() noexcept;
    void unlock() noexcept { spinLock.store(false, std::memory_order_release); }
    // One push into the configuration's queue under the producer lock; false
    // when it is full.
    bool tryPushOwn(const HardwareControllerEvent& event) noexcept;

    HardwareControllerEventQueue* own; // 1024 entries: allocated once, with the router
    std::atomic<bool> spinLock{false};
    std::atomic<bool> ownProducerLock{false};
    HardwareControllerEventQueue* documentQueue = nullptr;
    std::atomic<bool> eventsBlocked{false};
};

} // namespace tmo::engine_configuration
