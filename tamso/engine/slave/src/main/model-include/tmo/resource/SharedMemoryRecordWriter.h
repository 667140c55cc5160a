#pragma once

// SharedMemoryRecordWriter: the one way readout nodes store into a record
// that the user-interface process reads at the same time, without a lock.
//
// Aims: a store never goes past the record's size (the size its header gave
// when the record was resolved), and the other process never sees a torn
// field. A writer made for a fixed layout larger than the record writes
// nothing at all, so the reader finds either a whole readout or none; arrays
// write the whole elements that fit. Fields are stored through
// std::atomic_ref with relaxed order, one after the other in the order the
// caller gives them (the record's own order); the two update schemes that
// order fields across each other get their fences here:
//  - counter and payload: the counter first, then a release fence, then the
//    payload (`storeCounter`);
//  - handshake byte: claimed only when the reader left 0 (acquire load), set
//    to 1, the frame written, a release fence, then 2 (`claimHandshake`,
//    `finishHandshake`).
// A field whose address is not aligned for its type (the peer chose the
// offset) is copied byte-wise instead; x86 reads it whole all the same.
//
// Threads: the audio thread writes; any other thread of this process only
// through the same writer. Real-time: no allocation, no lock, no wait.

#include <atomic>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "tmo/resource/SharedMemoryRecord.h"

namespace tmo::core {

class SharedMemoryRecordWriter {
public:
    // A writer for a record holding `layoutBytes` bytes of fixed fields: none
    // when the record is missing or smaller than that.
    SharedMemoryRecordWriter(const SharedMemoryRecord& record, uint32_t layoutBytes) noexcept
        : data(record.data != nullptr && record.size >= layoutBytes ? record.data : nullptr), size(record.size)
    {
    }

    explicit operator bool() const noexcept { return data != nullptr; }
    uint32_t getSize() const noexcept { return data != nullptr ? size : 0; }

    // Stores `value` at byte `offset`; nothing when it would not fit whole.
    template <class T>
    void store(uint32_t offset, T value) const noexcept
    {
        static_assert(std::is_trivially_copyable_v<T> && (sizeof(T) == 1 || sizeof(T) == 2 || sizeof(T) == 4 ||
                                                          sizeof(T) == 8));
        if (!fits(offset, sizeof(T))) {
            return;
        }
        uint8_t* at = data + offset;
        if (reinterpret_cast<uintptr_t>(at) % std::atomic_ref<T>::required_alignment != 0) {
            std::memcpy(at, &value, sizeof(T));
            return;
        }
        std::atomic_ref<T>(*reinterpret_cast<T*>(at)).store(value, std::memory_order_relaxed);
    }

    // The value at byte `offset` as the record holds it now (the reader may
    // have written it); T{} when it would not fit whole.
    template <class T>
    T load(uint32_t offset) const noexcept
    {
        static_assert(std::is_trivially_copyable_v<T> && (sizeof(T) == 1 || sizeof(T) == 2 || sizeof(T) == 4 ||
                                                          sizeof(T) == 8));
        T value{};
        if (!fits(offset, sizeof(T))) {
            return value;
        }
        uint8_t* at = data + offset;
        if (reinterpret_cast<uintptr_t>(at) % std::atomic_ref<T>::required_alignment != 0) {
            std::memcpy(&value, at, sizeof(T));
            return value;
        }
        return std::atomic_ref<T>(*reinterpret_cast<T*>(at)).load(std::memory_order_relaxed);
    }

    // The counter of a counter-and-payload record: stored, then a release
    // fence, so that a reader who sees the new payload sees the new counter.
    void storeCounter(uint32_t offset, uint32_t counter) const noexcept
    {
        store(offset, counter);
        std::atomic_thread_fence(std::memory_order_release);
    }

    // Stores the whole elements of `values` that fit from byte `offset`, in
    // order; answers how many.
    template <class T>
    uint32_t storeArray(uint32_t offset, const T* values, uint32_t count) const noexcept
    {
        const uint32_t room = elementsThatFit(offset, sizeof(T));
        const uint32_t written = count < room ? count : room;
        for (uint32_t i = 0; i < written; ++i) {
            store(offset + i * uint32_t(sizeof(T)), values[i]);
        }
        return written;
    }

    // Whole elements of `elementBytes` that fit from byte `offset`.
    uint32_t elementsThatFit(uint32_t offset, uint32_t elementBytes) const noexcept
    {
        if (data == nullptr || elementBytes == 0 || offset >= size) {
            return 0;
        }
        return (size - offset) / elementBytes;
    }

    // Handshake byte at `offset`: when the reader left 0, sets it to 1 and
    // answers true (write the frame, then `finishHandshake`); else false and
    // nothing is written.
    bool claimHandshake(uint32_t offset) const noexcept
    {
        if (!fits(offset, 1)) {
            return false;
        }
        std::atomic_ref<uint8_t> flag(data[offset]);
        if (flag.load(std::memory_order_acquire) != 0) {
            return false;
        }
        flag.store(1, std::memory_order_relaxed);
        return true;
    }

    // The frame is complete: a release fence, then the byte becomes 2.
    void finishHandshake(uint32_t offset) const noexcept
    {
        if (!fits(offset, 1)) {
            return;
        }
        std::atomic_thread_fence(std::memory_order_release);
        std::atomic_ref<uint8_t>(data[offset]).store(2, std::memory_order_relaxed);
    }

private:
    bool fits(uint32_t offset, uint32_t bytes) const noexcept
    {
        return data != nullptr && offset <= size && bytes <= size - offset;
    }

    uint8_t* data;
    uint32_t size;
};

} // namespace tmo::core
