#pragma once

// BufferClearing: nodes that the document-wide "clear all buffers" reaches
// through their owners (device chains, and the contents of devices that hold
// buffers). Audio thread; the call only raises flags or empties state.

namespace tmo::core {

class BufferClearing {
public:
    virtual ~BufferClearing() = default;
    virtual void clearAllBuffers() = 0;
};

} // namespace tmo::core
