#pragma once

// WeakRef: how a weak relationship holds its value. No reference is counted,
// and the hold reads as null from the moment its target is destroyed, so a
// weak member never names freed memory (an object removed and dropped while
// a weak member elsewhere still names it).
//
// Invariants: a non-null link is on its target's list of weak links, exactly
// once; the target empties every link on its list when it dies.
//
// Threads: the owner's thread (the thread of the target's tree), like the
// relationship changes themselves.

namespace modrix::core {

class ModelObject;

class WeakLink {
public:
    WeakLink() noexcept = default;
    WeakLink(const WeakLink& other) noexcept { attach(other.mTarget, other.mPointer); }
    WeakLink& operator=(const WeakLink& other) noexcept
    {
        reset(other.mTarget, other.mPointer);
        return *this;
    }
    ~WeakLink() { detach(); }

protected:
    // `pointer` is `target` as the holder's own type; both null or neither.
    void reset(ModelObject* target, void* pointer) noexcept
    {
        if (target != mTarget) {
            detach();
            attach(target, pointer);
        }
    }
    void* pointer() const noexcept { return mPointer; }

private:
    friend class ModelObject;

    void attach(ModelObject* target, void* pointer) noexcept;
    void detach() noexcept;

    ModelObject* mTarget = nullptr;
    void* mPointer = nullptr;
    WeakLink* mPrevious = nullptr;
    WeakLink* mNext = nullptr;
};

template <class T>
class WeakRef final : public WeakLink {
public:
    WeakRef() noexcept = default;
    WeakRef(T* target) noexcept { *this = target; }
    WeakRef& operator=(T* target) noexcept
    {
        reset(target, target);
        return *this;
    }

    T* get() const noexcept { return static_cast<T*>(pointer()); }
    operator T*() const noexcept { return get(); }
    T* operator->() const noexcept { return get(); }
};

} // namespace modrix::core
