#pragma once

// Clock: the engine's time base for the network tempo session, in
// microseconds of wall-clock time (the same base as the audio device's block
// times and the MIDI input's time stamps).
//
// A thread may override its own readings for a while: the audio thread does
// so around each chunk's synchronisation, so that what the session captures
// and commits there is stamped with the chunk's output time. The override is
// the setting thread's own; the session's network thread and every other
// thread keep reading the real clock, and no reader can pair one chunk's flag
// with another chunk's value. Any thread; never allocates or blocks.

#include <chrono>
#include <cstdint>

namespace tmo::core {

class Clock {
public:
    // The calling thread's override while set, else the wall clock.
    std::chrono::microseconds micros() const noexcept;

    // Calling thread only. Readings on this thread return `micros` until
    // cleared.
    static void setOverride(int64_t micros) noexcept;
    static void clearOverride() noexcept;
    // Whether the calling thread has an override.
    static bool hasOverride() noexcept;
};

} // namespace tmo::core
