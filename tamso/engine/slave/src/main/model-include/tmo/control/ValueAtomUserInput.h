#pragma once

// ValueAtomUserInput: what the project's root node asks of a value-atom node
// that took a user-input slot in the current chunk (the root's user-input
// buffers). Audio thread only; neither call allocates.
//
// ValueAtomUserInputRoot: the project's root node as value-atom nodes reach
// it: the chunk's user-input buffers of float, bool and integer values, and
// the main context, which tells a node that has not run yet whether the
// transport plays. Audio thread only.
//
// UserInputSlotClaim: a member of every node that can take a user-input
// slot. It counts the live nodes of each kind, so the model thread can give
// the root a slot for each of them before any can ask for one: the audio
// thread never makes a slot.

#include <atomic>
#include <cstdint>

namespace engine {
class EventBufferBase;
struct Context;
}

namespace tmo::core {

class ValueAtomUserInput {
public:
    // After the chunk's hardware events: apply the slot's events.
    virtual void applyUserInputEvents() = 0;
    // At the end of the chunk: forget the slot (the root clears it next).
    virtual void releaseUserInputBuffer() = 0;

protected:
    ~ValueAtomUserInput() = default;
};

class ValueAtomUserInputRoot {
public:
    // A slot of the float (bool, int) user-input list for `node`: every
    // call takes a new slot. The returned buffer is empty. Null when every
    // slot made is taken: the input is dropped and counted.
    virtual engine::EventBufferBase* queueUserInputFloatEvent(ValueAtomUserInput* node) = 0;
    virtual engine::EventBufferBase* queueUserInputBoolEvent(ValueAtomUserInput* node) = 0;
    virtual engine::EventBufferBase* queueUserInputIntEvent(ValueAtomUserInput* node) = 0;
    // The root's main context.
    virtual const engine::Context& getRootContext() const noexcept = 0;

protected:
    ~ValueAtomUserInputRoot() = default;
};

enum class UserInputKind : uint32_t { floatValues = 0, boolValues = 1, intValues = 2 };

class UserInputSlotClaim {
public:
    explicit UserInputSlotClaim(UserInputKind kind) noexcept : kind(kind) { counter(kind).fetch_add(1); }
    UserInputSlotClaim(const UserInputSlotClaim& other) noexcept : UserInputSlotClaim(other.kind) {}
    UserInputSlotClaim& operator=(const UserInputSlotClaim&) = delete;
    ~UserInputSlotClaim() { counter(kind).fetch_sub(1); }

    // Any thread. The nodes of `kind` alive in this process: a slot for each
    // is enough for every one of them to take input in the same chunk.
    static uint32_t live(UserInputKind kind) noexcept { return counter(kind).load(std::memory_order_relaxed); }

private:
    static std::atomic<uint32_t>& counter(UserInputKind kind) noexcept
    {
        static std::atomic<uint32_t> counters[3];
        return counters[uint32_t(kind)];
    }

    UserInputKind kind;
};

} // namespace tmo::core
