/*
 * Passes hardware controller events to its own queue, which drain empties, and to the queue a
 * document has attached. The spin lock is held throughout the push to the document's queue, so
 * once attachDocumentQueue returns, no push to the former queue is still running.
 */
#include "tmo/engine_configuration/HardwareControllerEventRouter.h"

#include <immintrin.h>

#include "base/core/OutputStream.h"
#include "base/core/System.h"

namespace tmo::engine_configuration {

void HardwareControllerEventRouter::lock() noexcept
{
    for (;;) {
        if (!spinLock.exchange(true, std::memory_order_acquire)) {
            return;
        }
        // Spins on plain loads and retries the exchange only when the lock looks free, which keeps
        // the cache line shared.
        while (spinLock.load(std::memory_order_relaxed)) {
            _mm_pause();
        }
    }
}

void HardwareControllerEventRouter::queue(const HardwareControllerEvent& event) noexcept
{
    if (areEventsBlocked()) {
        return;
    }
    if (!event.isForDocumentOnly()) {
        own.push(event);
    }
    lock();
    bool dropped = false;
    if (documentQueue) {
        dropped = !documentQueue->pushWithin(event, documentQueueWait);
    }
    unlock();
    // Printed after unlocking, so slow output does not keep other threads spinning.
    if (dropped) {
        base::core::System::err()->println("Dropped a hardware controller event: the document's event queue is full");
    }
}

int HardwareControllerEventRouter::drain(const std::function<void(const HardwareControllerEvent&)>& handler)
{
    int count = 0;
    HardwareControllerEvent event;
    while (own.pop(event)) {
        ++count;
        if (handler) {
            handler(event);
        }
    }
    return count;
}

void HardwareControllerEventRouter::attachDocumentQueue(HardwareControllerEventQueue* queue) noexcept
{
    lock();
    documentQueue = queue;
    unlock();
}

} // namespace tmo::engine_configuration
