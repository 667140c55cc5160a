#pragma once

// LinkPrivate: one network tempo session over the engine's Clock, shared by
// reference counting between the Link component (model thread) and its node
// (audio thread). Each side releases its own reference; the model hands a
// session to the node only while the node holds none, so the last reference
// is dropped on the model thread, where destroying the session stops its
// network thread.
//
// The session's two state views are the library's thread-safe pair: the
// model side uses the application view (lock-based), the audio thread the
// real-time-safe view, captured once per chunk into this object, edited and
// committed. Nothing of the library shows in this header.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "base/core/RefCountable.h"

namespace tmo::core {

class LinkPrivate : public base::core::RefCountable {
public:
    // Model thread. Creates and enables a session (the library keeps the
    // tempo within 20..999 and starts discovery); without peers yet, the
    // session tempo is set to `tempo` at once. Throws what the library or
    // its networking layer throws.
    LinkPrivate(double tempo, bool startStopSync);
    // Model thread. Stops the session's network thread.
    ~LinkPrivate() override;

    // ---- model thread ----
    // Sets the session tempo at the clock's current time.
    void setTempoNow(double tempo);
    void enableStartStopSync(bool value);
    bool isEnabled() const;

    // Any thread.
    std::size_t numPeers() const;

    // ---- audio thread, real-time safe: one chunk's view ----
    // Takes the session's real-time view into this object.
    void captureAudioState() noexcept;
    // The captured view's operations; times in microseconds of the Clock.
    void requestBeatAtTime(double beat, int64_t micros, double quantum) noexcept;
    void setIsPlaying(bool playing, int64_t micros) noexcept;
    double beatAtTime(int64_t micros, double quantum) const noexcept;
    double tempo() const noexcept;
    bool isPlaying() const noexcept;
    // Hands the edited view back to the session.
    void commitAudioState() noexcept;

private:
    struct Session;
    std::unique_ptr<Session> session;
};

} // namespace tmo::core
