/*
 * A bounded ring between one pushing and one popping thread, without locks. Both counts only grow,
 * so their difference is the number of unread events and the remainder by capacity is the slot.
 * Each side publishes its count with release and reads the other's with acquire, so an entry is
 * complete before it is read and has been read before it is overwritten.
 */
#include "tmo/engine_configuration/HardwareControllerEventQueue.h"

#include <thread>

namespace tmo::engine_configuration {

bool HardwareControllerEventQueue::hasRoom() const noexcept
{
    return writeCount.load(std::memory_order_relaxed) - readCount.load(std::memory_order_acquire) < capacity;
}

// Overwrites its slot unconditionally, so the caller must have seen room first.
void HardwareControllerEventQueue::append(const HardwareControllerEvent& event) noexcept
{
    const uint64_t written = writeCount.load(std::memory_order_relaxed);
    entries[written % capacity] = event;
    writeCount.store(written + 1, std::memory_order_release);
}

// Waits without limit for the reader to free a slot.
void HardwareControllerEventQueue::push(const HardwareControllerEvent& event) noexcept
{
    while (!hasRoom()) {
        std::this_thread::yield();
    }
    append(event);
}

bool HardwareControllerEventQueue::pushWithin(const HardwareControllerEvent& event,
                                              std::chrono::nanoseconds limit) noexcept
{
    if (!hasRoom()) {
        const auto giveUp = std::chrono::steady_clock::now() + limit;
        while (!hasRoom()) {
            if (std::chrono::steady_clock::now() >= giveUp) {
                return false;
            }
            std::this_thread::yield();
        }
    }
    append(event);
    return true;
}

bool HardwareControllerEventQueue::pop(HardwareControllerEvent& event) noexcept
{
    const uint64_t read = readCount.load(std::memory_order_relaxed);
    if (writeCount.load(std::memory_order_acquire) == read) {
        return false;
    }
    event = entries[read % capacity];
    readCount.store(read + 1, std::memory_order_release);
    return true;
}

uint64_t HardwareControllerEventQueue::unread() const noexcept
{
    return writeCount.load(std::memory_order_acquire) - readCount.load(std::memory_order_acquire);
}

} // namespace tmo::engine_configuration
