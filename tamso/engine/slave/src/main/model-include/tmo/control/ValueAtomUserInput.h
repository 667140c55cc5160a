#pragma once

// ValueAtomUserInput: what the project's root node asks of a value-atom node
// that took a user-input slot in the current chunk (the root's user-input
// buffers). Audio thread only; neither call allocates.
//
// ValueAtomUserInputRoot: the project's root node as value-atom nodes reach
// it: the chunk's user-input buffers of float, bool and integer values, and
// the main context, which tells a node that has not run yet whether the
// transport plays. Audio thread only.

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
    // call takes a new slot. The returned buffer is empty.
    virtual engine::EventBufferBase& queueUserInputFloatEvent(ValueAtomUserInput* node) = 0;
    virtual engine::EventBufferBase& queueUserInputBoolEvent(ValueAtomUserInput* node) = 0;
    virtual engine::EventBufferBase& queueUserInputIntEvent(ValueAtomUserInput* node) = 0;
    // The root's main context.
    virtual const engine::Context& getRootContext() const noexcept = 0;

protected:
    ~ValueAtomUserInputRoot() = default;
};

} // namespace tmo::core
