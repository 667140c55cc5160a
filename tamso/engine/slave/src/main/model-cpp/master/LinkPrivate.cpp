// The only file that sees the tempo-session library.

#include "tmo/master/LinkPrivate.h"

#include <chrono>
#include <optional>

#include <ableton/Link.hpp>

#include "tmo/master/Clock.h"

namespace tmo::core {

using SessionLink = ableton::BasicLink<Clock>;

// Keeps the library's types out of the class itself. The captured view sits beside the link
// because it is committed back to the link it came from.
struct LinkPrivate::Session {
    explicit Session(double tempo) : link(tempo) {}

    SessionLink link;
    // The audio thread's captured view; only that thread touches it.
    std::optional<SessionLink::SessionState> audio;
};

namespace {

std::chrono::microseconds at(int64_t micros)
{
    return std::chrono::microseconds(micros);
}

} // namespace

// Start/stop sync is set before the link is enabled, so it holds from the start. The tempo is
// imposed only while no peer is counted; otherwise the session's own tempo stands.
LinkPrivate::LinkPrivate(double tempo, bool startStopSync) : session(std::make_unique<Session>(tempo))
{
    session->link.enableStartStopSync(startStopSync);
    session->link.enable(true);
    if (session->link.numPeers() == 0) {
        setTempoNow(tempo);
    }
}

// Defaulted here, where Session is complete: unique_ptr needs the full type to delete it.
LinkPrivate::~LinkPrivate() = default;

// The change is made on a copy and takes effect with the commit. This is the application-side
// state, so a view already captured for audio keeps its tempo.
void LinkPrivate::setTempoNow(double tempo)
{
    SessionLink::SessionState state = session->link.captureAppSessionState();
    state.setTempo(tempo, session->link.clock().micros());
    session->link.commitAppSessionState(state);
}

void LinkPrivate::enableStartStopSync(bool value)
{
    session->link.enableStartStopSync(value);
}

bool LinkPrivate::isEnabled() const
{
    return session->link.isEnabled();
}

std::size_t LinkPrivate::numPeers() const
{
    return session->link.numPeers();
}

// Opens a cycle: edits and queries work on this one snapshot until the next capture, which
// replaces it along with edits not yet committed.
void LinkPrivate::captureAudioState() noexcept
{
    session->audio.emplace(session->link.captureAudioSessionState());
}

void LinkPrivate::requestBeatAtTime(double beat, int64_t micros, double quantum) noexcept
{
    if (session->audio) {
        session->audio->requestBeatAtTime(beat, at(micros), quantum);
    }
}

void LinkPrivate::setIsPlaying(bool playing, int64_t micros) noexcept
{
    if (session->audio) {
        session->audio->setIsPlaying(playing, at(micros));
    }
}

double LinkPrivate::beatAtTime(int64_t micros, double quantum) const noexcept
{
    return session->audio ? session->audio->beatAtTime(at(micros), quantum) : 0.0;
}

double LinkPrivate::tempo() const noexcept
{
    return session->audio ? session->audio->tempo() : 0.0;
}

bool LinkPrivate::isPlaying() const noexcept
{
    return session->audio && session->audio->isPlaying();
}

void LinkPrivate::commitAudioState() noexcept
{
    if (session->audio) {
        session->link.commitAudioSessionState(*session->audio);
    }
}

} // namespace tmo::core
