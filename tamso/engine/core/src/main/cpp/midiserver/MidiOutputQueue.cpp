#include "midiserver/MidiOutputQueue.h"

#include <new>
#include <thread>

#include "base/core/System.h"

namespace MidiSystem {

using base::core::System;

base::core::BlockPool& midiOutputMessagePool()
{
    static base::core::BlockPool pool(String("MidiSystem::MidiOutputMessage allocator"), sizeof(MidiOutputMessage),
                                      65536);
    return pool;
}

namespace {
// Created at program start, before any sender runs.
[[maybe_unused]] const bool poolBuilt = (midiOutputMessagePool(), true);
} // namespace

MidiOutputQueue::MidiOutputQueue(MidiOutput* target)
    : MidiOutput(target->api, target->portName, target->owner), target(target),
      incoming(String("MidiOutputQueue"), 65536)
{
    if (target->isOpen()) {
        startThread();
    }
}

MidiOutputQueue::~MidiOutputQueue()
{
    close();
    stopThread();
    delete target;
}

void MidiOutputQueue::startThread()
{
    stopRequested.store(false);
    thread = new base::core::LambdaThread(String("MIDI Output Queue"), base::core::Thread::ThreadPriority::Highest,
                                          [this] { processQueue(); });
    thread->start();
}

void MidiOutputQueue::stopThread()
{
    if (!thread) {
        return;
    }
    stopRequested.store(true);
    wakeup.release();
    thread->join();
    thread = nullptr;
}

void MidiOutputQueue::doOpen(ConnectedMidiPortInfo&)
{
    stopThread();
    target->open();
    if (target->isOpen()) {
        startThread();
    } else {
        api.reportError(portName, false, String("Could not open target device"));
        markClosed();
    }
}

void MidiOutputQueue::doClose()
{
    stopThread();
    target->close();
}

bool MidiOutputQueue::targetClosed(uint8_t* data, uint32_t length)
{
    if (target->isOpen()) {
        return false;
    }
    if (SmartPtr<ConnectedMidiPortInfo> current = currentPort()) {
        current->markLost();
    }
    freeSysexBlock(data, length);
    // The thread may be the caller's only way out; stopping it from itself
    // never happens (senders are other threads).
    markClosed();
    return true;
}

void MidiOutputQueue::queue(uint32_t message, uint8_t* data, uint32_t length, int64_t time)
{
    if (targetClosed(data, length)) {
        return;
    }
    if (time == 0) {
        time = immediateCounter.fetch_add(1) + 1;
    }
    MidiOutputMessage* block;
    try {
        block = static_cast<MidiOutputMessage*>(midiOutputMessagePool().allocate());
    } catch (const std::bad_alloc&) {
        freeSysexBlock(data, length);
        throw;
    }
    new (block) MidiOutputMessage{nullptr, nullptr, time, sequence.fetch_add(1), message, length, data};
    incoming.push(block);
    wakeup.release();
}

void MidiOutputQueue::sendShortMessage(uint32_t message, int64_t time)
{
    queue(message, nullptr, 0, time);
}

void MidiOutputQueue::sendSysex(uint8_t* data, uint32_t length, int64_t time)
{
    queue(0, data, length, time);
}

void MidiOutputQueue::send(MidiOutputMessage* message)
{
    if (target->isOpen()) {
        // A message queued "at once" keeps its order here by a counter far
        // below any clock time; the target is told "at once" again, so one
        // that places messages at their times sends it before stamped ones.
        const int64_t time = message->time <= immediateCounter.load() ? 0 : message->time;
        if (message->data != nullptr) {
            target->sendSysex(message->data, message->length, time);
        } else {
            target->sendShortMessage(message->message, time);
        }
    }
    freeSysexBlock(message->data, message->length);
    midiOutputMessagePool().free(message);
}

namespace {

// The thread's list, sorted by (time, sequence).
struct SortedList {
    MidiOutputMessage* head = nullptr;
    MidiOutputMessage* tail = nullptr;

    static bool after(const MidiOutputMessage* a, const MidiOutputMessage* b) noexcept
    {
        return a->time > b->time || (a->time == b->time && a->sequence > b->sequence);
    }

    // After the last entry that is not greater.
    void insert(MidiOutputMessage* m) noexcept
    {
        MidiOutputMessage* at = tail;
        while (at != nullptr && after(at, m)) {
            at = at->previous;
        }
        m->previous = at;
        m->next = at != nullptr ? at->next : head;
        if (m->next != nullptr) {
            m->next->previous = m;
        } else {
            tail = m;
        }
        if (at != nullptr) {
            at->next = m;
        } else {
            head = m;
        }
    }

    MidiOutputMessage* popFront() noexcept
    {
        MidiOutputMessage* m = head;
        head = m->next;
        if (head != nullptr) {
            head->previous = nullptr;
        } else {
            tail = nullptr;
        }
        return m;
    }
};

} // namespace

void MidiOutputQueue::processQueue()
{
    SortedList list;
    int64_t now = System::currentTimeNanos(true);
    int64_t due = 0;
    for (;;) {
        if (stopRequested.load()) {
            break;
        }
        const bool woken = due != 0 ? wakeup.acquireUntil(due) : (wakeup.acquire(), true);
        if (woken) {
            void* pointer = nullptr;
            while (!incoming.tryPop(pointer)) {
                // The release may come before its push is visible, or be the
                // stop request's own.
                if (stopRequested.load()) {
                    break;
                }
                std::this_thread::yield();
            }
            if (pointer != nullptr) {
                list.insert(static_cast<MidiOutputMessage*>(pointer));
            }
            if (stopRequested.load()) {
                break;
            }
        }
        due = 0;
        // A target that places messages at their times takes them this early.
        const int64_t ahead = target->aheadNanos();
        while (list.head != nullptr) {
            const int64_t handOver = list.head->time - ahead;
            if (handOver > now) {
                now = System::currentTimeNanos(true) + lookAheadNanos;
                if (handOver > now) {
                    due = handOver;
                    break;
                }
            }
            send(list.popFront());
        }
    }
    // Flush: everything pending leaves now, in order.
    while (wakeup.tryAcquire()) {
    }
    void* pointer = nullptr;
    while (incoming.tryPop(pointer)) {
        list.insert(static_cast<MidiOutputMessage*>(pointer));
    }
    while (list.head != nullptr) {
        send(list.popFront());
    }
}

} // namespace MidiSystem
