#pragma once

// MidiOutputQueue: an output that wraps one device output (its target) and
// sends what it is given at the time stamped on it, from its own thread
// "MIDI Output Queue", so that senders never block on a device.
//
// Aims: messages leave in (time, arrival) order; time 0 means "at once" and
// goes before every stamped message; messages due within 100 us of the clock
// leave in the same pass; closing sends everything pending first. A target
// that places messages at their times itself gets each one its aheadNanos
// before its time.
// Life cycle: created closed around a closed target (or open around an open
// one) -> open (target open, thread running) -> closed by close, markClosed
// or a failed reopen. The target lives exactly as long as the queue.
// Threads: senders (any thread) meet the queue's thread only in the lock-free
// `incoming` ring, the semaphore and the atomic counters; the sorted list is
// the thread's alone.

#include <atomic>
#include <cstdint>

#include "base/core/BlockPool.h"
#include "base/core/ConcurrentQueue.h"
#include "base/core/Semaphore.h"
#include "base/core/SmartPtr.h"
#include "base/core/Thread.h"
#include "midiserver/MidiSystem.h"

namespace MidiSystem {

// One block of midiOutputMessagePool.
struct MidiOutputMessage {
    MidiOutputMessage* previous;
    MidiOutputMessage* next;
    int64_t time;
    int64_t sequence;
    uint32_t message;
    uint32_t length;
    uint8_t* data; // owned; null for short messages
};

// "MidiSystem::MidiOutputMessage allocator", 65,536 blocks shared by all queues.
base::core::BlockPool& midiOutputMessagePool();

class MidiOutputQueue : public MidiOutput {
public:
    // How far ahead of the clock a message is sent without another wait.
    static constexpr int64_t lookAheadNanos = 100'000;

    // Takes ownership of `target`; starts the thread when it is open already.
    explicit MidiOutputQueue(MidiOutput* target);
    ~MidiOutputQueue() override;

    bool isOpen() const override { return target->isOpen(); }
    bool isQueued() const override { return true; }

    // Any thread. Queue the message for `time` (0 = at once). When the target
    // is closed: marks the port lost, closes the queue, drops the message.
    void sendShortMessage(uint32_t message, int64_t time) override;
    // Any thread. The queue owns `data` from the call on.
    void sendSysex(uint8_t* data, uint32_t length, int64_t time) override;

    MidiOutput& getTarget() const noexcept { return *target; }

protected:
    void doOpen(ConnectedMidiPortInfo& port) override;
    void doClose() override;
    void markClosed() override { doClose(); }

private:
    void startThread();
    void stopThread();
    void processQueue();
    void queue(uint32_t message, uint8_t* data, uint32_t length, int64_t time);
    bool targetClosed(uint8_t* data, uint32_t length);
    void send(MidiOutputMessage* message);

    MidiOutput* const target;
    SmartPtr<base::core::Thread> thread;
    base::core::Semaphore wakeup{0};
    std::atomic<bool> stopRequested{false};
    base::core::ConcurrentQueue incoming;
    std::atomic<int64_t> immediateCounter{0};
    std::atomic<int64_t> sequence{0};
};

} // namespace MidiSystem
