#pragma once

// The hardware-controller event record and the single-producer,
// single-consumer ring that carries it to a project's root node.
//
// Producer: the engine configuration, which pushes every queued controller
// event into the ring attached to it (under its event spin lock, so that a
// ring never receives a push while it is being detached). Consumer: the root
// node on the audio thread, without a lock. Each counter is written by one
// side only; the ring holds CAPACITY unread records at most.

#include <atomic>
#include <cstdint>

#include "tmo/core/HardwareControllerEventRecord.h"

namespace tmo::core {

class HardwareControllerEventQueue {
public:
    static constexpr uint32_t CAPACITY = 1024;

    // Producer. False, and nothing queued, while CAPACITY records are unread.
    bool tryPush(const HardwareControllerEvent& event) noexcept
    {
        const uint64_t write = writeCounter.load(std::memory_order_relaxed);
        if (write - readCounter.load(std::memory_order_acquire) >= CAPACITY) {
            return false;
        }
        entries[write % CAPACITY] = event;
        writeCounter.store(write + 1, std::memory_order_release);
        return true;
    }

    // Consumer (audio thread). The oldest unread record, or null; it stays
    // queued until `pop`.
    const HardwareControllerEvent* peek() const noexcept
    {
        const uint64_t read = readCounter.load(std::memory_order_relaxed);
        if (read == writeCounter.load(std::memory_order_acquire)) {
            return nullptr;
        }
        return &entries[read % CAPACITY];
    }
    void pop() noexcept { readCounter.store(readCounter.load(std::memory_order_relaxed) + 1, std::memory_order_release); }

private:
    HardwareControllerEvent entries[CAPACITY];
    alignas(64) std::atomic<uint64_t> readCounter{0};
    alignas(64) std::atomic<uint64_t> writeCounter{0};
};

// Where controller events come from: the engine configuration, once it
// exists. A project's root attaches its queue while it is built and the
// document detaches it before the root goes; both calls take the host's event
// lock, the same lock under which the host pushes, so no push reaches a queue
// that is going away. "Object Manager" thread.
class HardwareControllerEventHost {
public:
    virtual void attachDocumentQueue(HardwareControllerEventQueue* queue) = 0;
    virtual void detachDocumentQueue(HardwareControllerEventQueue* queue) = 0;
    // Any thread (a MIDI input's, a button's): hands the event on to the
    // host's listeners and attached document.
    virtual void queueHardwareControllerEvent(const HardwareControllerEvent& event) noexcept = 0;
    // Holds back (lets through again) every event, as an offline render does.
    virtual void setEventsBlocked(bool blocked) noexcept = 0;

protected:
    ~HardwareControllerEventHost() = default;
};

// The process's host; null while there is none (as in render mode).
extern std::atomic<HardwareControllerEventHost*> hardwareControllerEventHost;

} // namespace tmo::core
