#pragma once

// The hand-over of a JACK port's buffer from one client's process cycle to
// the next, told to ThreadSanitizer.
//
// Why: a connected output's buffer is the very memory its inputs read
// (libjack passes it on without a copy), and the server runs the writer's
// cycle before the readers' and starts the next cycle only once all of them
// are done. It orders the clients through futexes in shared memory inside
// libjack, which ThreadSanitizer cannot see: two clients of one process that
// pass MIDI or audio would be reported racing on every message or cycle.
// Aims: a process callback takes a buffer over once it has it from
// jack_port_get_buffer and hands it on once it no longer touches it, so
// that the order the server keeps between the cycles that touch one buffer
// is the one ThreadSanitizer sees, and nothing more: clients that share no
// buffer stay unordered, and a buffer touched outside a cycle is reported.
// Threads: a JACK process thread, inside its callback. Real-time safe: no
// code at all outside a ThreadSanitizer build.

#if defined(__SANITIZE_THREAD__)
#define QUONTA_JACK_BUFFER_HAND_OVER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define QUONTA_JACK_BUFFER_HAND_OVER 1
#endif
#endif

#ifdef QUONTA_JACK_BUFFER_HAND_OVER
#include <sanitizer/tsan_interface.h>
#endif

namespace engine {

// Before the cycle reads or writes `buffer`.
inline void takeJackBuffer([[maybe_unused]] void* buffer) noexcept
{
#ifdef QUONTA_JACK_BUFFER_HAND_OVER
    __tsan_acquire(buffer);
#endif
}

// After the cycle's last access to `buffer`.
inline void handOnJackBuffer([[maybe_unused]] void* buffer) noexcept
{
#ifdef QUONTA_JACK_BUFFER_HAND_OVER
    __tsan_release(buffer);
#endif
}

// After the cycle's last access to the buffers of several ports at once; null
// entries (channels without a port) are skipped.
inline void handOnJackBuffers([[maybe_unused]] void* const* buffers, [[maybe_unused]] unsigned count) noexcept
{
#ifdef QUONTA_JACK_BUFFER_HAND_OVER
    for (unsigned c = 0; c < count; ++c) {
        if (buffers[c] != nullptr) {
            handOnJackBuffer(buffers[c]);
        }
    }
#endif
}

} // namespace engine
