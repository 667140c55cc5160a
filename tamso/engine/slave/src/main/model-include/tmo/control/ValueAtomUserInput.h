#pragma once

// ValueAtomUserInput: what the project's root node asks of a value-atom node
// that took a user-input slot in the current chunk (the root's user-input
// buffers). Audio thread only; neither call allocates.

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

} // namespace tmo::core
