#pragma once

// BufferClearing: nodes that the document-wide "clear all buffers" reaches
// through their owners (device chains, the contents of devices, and the
// components in those contents that hold buffers: meters, scopes, note
// selectors). An owner finds them by casting, so a node that holds buffers
// but does not derive from this is never cleared. Audio thread; the call only
// raises flags or empties state.

namespace tmo::core {

class BufferClearing {
public:
    virtual ~BufferClearing() = default;
    virtual void clearAllBuffers() = 0;
};

} // namespace tmo::core
