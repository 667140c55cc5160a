#pragma once

#include <atomic>
#include <cstdint>

namespace base::core {

// The light counted root: a count and nothing else (no deleted mark, no text
// form, no deletion hooks). String storage, input streams and pool tasks use it.
// The count starts at 0; every owner adds one; the owner that takes it back to 0
// deletes the object through the virtual destructor.
class RefCountable {
public:
    RefCountable() noexcept : mRefCount(0) {}
    RefCountable(const RefCountable&) = delete;
    RefCountable& operator=(const RefCountable&) = delete;
    virtual ~RefCountable() = default;

    // Any thread. Returns the new count.
    int32_t incrementRefCount() const noexcept { return mRefCount.fetch_add(1) + 1; }

    // Any thread. Returns the new count; deletes the object when it reaches 0.
    // The only reference goes without a locked step, as Object's does (no
    // other holder can exist to change the count meanwhile).
    int32_t decrementRefCount() const noexcept
    {
        if (mRefCount.load(std::memory_order_acquire) == 1) {
            mRefCount.store(0, std::memory_order_relaxed);
            delete this;
            return 0;
        }
        int32_t count = mRefCount.fetch_sub(1) - 1;
        if (count == 0) {
            delete this;
        }
        return count;
    }

    // Any thread; a snapshot for diagnostics and tests.
    int32_t getRefCount() const noexcept { return mRefCount.load(); }

private:
    mutable std::atomic<int32_t> mRefCount;
};

} // namespace base::core
