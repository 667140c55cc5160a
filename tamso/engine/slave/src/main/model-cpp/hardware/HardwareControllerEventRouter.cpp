/*
 * Distributes controller events to the router's own queue, emptied by drain(), and to a document
 * queue while one is attached. Producers for the own queue are serialised by one spin lock, while
 * a second guards the document queue's pointer and its pushes.
 */
#include "tmo/hardware/HardwareControllerEventRouter.h"

#include <immintrin.h>

#include <thread>

#include "base/core/OutputStream.h"
#include "base/core/System.h"

namespace tmo::engine_configuration {

HardwareControllerEventRouter::HardwareControllerEventRouter() : own(new HardwareControllerEventQueue()) {}

HardwareControllerEventRouter::~HardwareControllerEventRouter()
{
    delete own;
}

void HardwareControllerEventRouter::lock() noexcept
{
    for (;;) {
        if (!spinLock.exchange(true, std::memory_order_acquire)) {
            return;
        }
        // Waits on plain loads and retries the exchange once the lock looks free, which spares the
        // cache line needless writes.
        while (spinLock.load(std::memory_order_relaxed)) {
            _mm_pause();
        }
    }
}

bool HardwareControllerEventRouter::tryPushOwn(const HardwareControllerEvent& event) noexcept
{
    while (ownProducerLock.exchange(true, std::memory_order_acquire)) {
        while (ownProducerLock.load(std::memory_order_relaxed)) {
            _mm_pause();
        }
    }
    const bool pushed = own->tryPush(event);
    ownProducerLock.store(false, std::memory_order_release);
    return pushed;
}

// Discards the event while events are blocked. A full own queue is waited for without limit, so
// drain() has to run on another thread; a full document queue is waited for up to
// documentQueueWait.
void HardwareControllerEventRouter::queue(const HardwareControllerEvent& event) noexcept
{
    if (areEventsBlocked()) {
        return;
    }
    if ((event.argument & documentOnlyBit) == 0) {
        while (!tryPushOwn(event)) {
            std::this_thread::yield();
        }
    }
    bool dropped = false;
    // Held during the whole wait, so once detachDocumentQueue() returns, no push is still using
    // that queue.
    lock();
    if (documentQueue && !documentQueue->tryPush(event)) {
        const auto giveUp = std::chrono::steady_clock::now() + documentQueueWait;
        for (;;) {
            std::this_thread::yield();
            if (documentQueue->tryPush(event)) {
                break;
            }
            if (std::chrono::steady_clock::now() >= giveUp) {
                dropped = true;
                break;
            }
        }
    }
    unlock();
    if (dropped) {
        base::core::System::err()->println("Dropped a hardware controller event: the document's event queue is full");
    }
}

int HardwareControllerEventRouter::drain(const std::function<void(const HardwareControllerEvent&)>& handler)
{
    int count = 0;
    while (const HardwareControllerEvent* event = own->peek()) {
        ++count;
        if (handler) {
            handler(*event);
        }
        // Popped after the handler, which reads the event in place. Without a handler events are
        // discarded but counted.
        own->pop();
    }
    return count;
}

void HardwareControllerEventRouter::attachDocumentQueue(HardwareControllerEventQueue* queue) noexcept
{
    lock();
    documentQueue = queue;
    unlock();
}

void HardwareControllerEventRouter::detachDocumentQueue(HardwareControllerEventQueue* queue) noexcept
{
    lock();
    // A late detach of an old queue must not remove its successor.
    if (documentQueue == queue) {
        documentQueue = nullptr;
    }
    unlock();
}

} // namespace tmo::engine_configuration
