#pragma once

// Storage a thread keeps from one use to the next, so that the same work
// repeated on a thread (message after message written) allocates it once.
// One user at a time holds it; a user that finds it held (a use nested in
// another) or already destroyed at the thread's exit (a use from the
// destructor of a later thread-local object) works with storage of its own.

#include <utility>

namespace modrix::core::detail {

// Tag tells apart users that keep values of the same type.
template <class T, class Tag>
class ThreadKept {
public:
    // Swaps the thread's kept value into `into` and answers true, or answers
    // false (leaving `into` alone) when it is held or gone.
    static bool take(T& into) noexcept
    {
        if (gone()) {
            return false;
        }
        Slot& kept = slot();
        if (kept.held) {
            return false;
        }
        kept.held = true;
        using std::swap;
        swap(into, kept.value);
        return true;
    }

    // After a take that answered true: swaps `from` back in.
    static void giveBack(T& from) noexcept
    {
        Slot& kept = slot();
        using std::swap;
        swap(from, kept.value);
        kept.held = false;
    }

private:
    struct Slot {
        ~Slot() { gone() = true; }
        T value;
        bool held = false;
    };

    static bool& gone() noexcept
    {
        static thread_local bool flag = false;
        return flag;
    }

    static Slot& slot() noexcept
    {
        static thread_local Slot kept;
        return kept;
    }
};

} // namespace modrix::core::detail
