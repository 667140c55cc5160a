#pragma once

#include <cstddef>
#include <type_traits>
#include <utility>

namespace base::core {

class Object;
class RefCountable;

// Reference operations for the two counted roots. Object releases go through
// decrementRefCount() (deleted-mark check, onLastReference, destroy);
// RefCountable releases delete at zero.
namespace detail {
template <class T>
void addReference(T* p)
{
    p->incrementRefCount();
}
template <class T>
void releaseReference(T* p)
{
    p->decrementRefCount();
}
} // namespace detail

// Owning handle to an Object or a RefCountable, or null.
// Copying adds a reference, destruction and assignment release the previously
// held one, moving takes the pointer and nulls the source. A SmartPtr variable
// is used by one thread at a time; the objects it points to may be shared.
template <class T>
class SmartPtr {
public:
    constexpr SmartPtr() noexcept : mPtr(nullptr) {}
    constexpr SmartPtr(std::nullptr_t) noexcept : mPtr(nullptr) {}

    // Adds a reference (nothing for null).
    SmartPtr(T* p) noexcept : mPtr(p)
    {
        if (mPtr) {
            detail::addReference(mPtr);
        }
    }

    SmartPtr(const SmartPtr& other) noexcept : SmartPtr(other.mPtr) {}

    template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    SmartPtr(const SmartPtr<U>& other) noexcept : SmartPtr(other.get())
    {
    }

    SmartPtr(SmartPtr&& other) noexcept : mPtr(other.mPtr) { other.mPtr = nullptr; }

    template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    SmartPtr(SmartPtr<U>&& other) noexcept : mPtr(other.detach())
    {
    }

    ~SmartPtr()
    {
        if (mPtr) {
            detail::releaseReference(mPtr);
        }
    }

    // Adds a reference to the new target, then releases the old one.
    SmartPtr& operator=(const SmartPtr& other)
    {
        assign(other.mPtr);
        return *this;
    }

    SmartPtr& operator=(T* p)
    {
        assign(p);
        return *this;
    }

    SmartPtr& operator=(std::nullptr_t)
    {
        assign(nullptr);
        return *this;
    }

    template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    SmartPtr& operator=(const SmartPtr<U>& other)
    {
        assign(other.get());
        return *this;
    }

    SmartPtr& operator=(SmartPtr&& other) { return moveAssign(std::move(other)); }

    // Takes the source's pointer and nulls the source first, then releases the
    // previous target, so whatever only the old target kept alive is released
    // after the new one is in place.
    SmartPtr& moveAssign(SmartPtr&& other)
    {
        T* old = mPtr;
        mPtr = other.mPtr;
        other.mPtr = nullptr;
        if (old) {
            detail::releaseReference(old);
        }
        return *this;
    }

    // Releases the held object, if any.
    void reset() { assign(nullptr); }

    // Gives up ownership without releasing; the caller now owns one reference.
    T* detach() noexcept
    {
        T* p = mPtr;
        mPtr = nullptr;
        return p;
    }

    T* get() const noexcept { return mPtr; }
    T* operator->() const noexcept { return mPtr; }
    T& operator*() const noexcept { return *mPtr; }
    explicit operator bool() const noexcept { return mPtr != nullptr; }

    template <class U>
    bool operator==(const SmartPtr<U>& other) const noexcept
    {
        return mPtr == other.get();
    }
    template <class U>
    bool operator==(const U* p) const noexcept
    {
        return mPtr == p;
    }
    bool operator==(std::nullptr_t) const noexcept { return mPtr == nullptr; }

private:
    void assign(T* p)
    {
        if (p) {
            detail::addReference(p);
        }
        T* old = mPtr;
        mPtr = p;
        if (old) {
            detail::releaseReference(old);
        }
    }

    T* mPtr;
};

} // namespace base::core
