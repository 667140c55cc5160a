#pragma once

// A MIDI peer of the engine on a test's JACK server: a client of the test's
// own with one MIDI output and one MIDI input. The input keeps what arrives
// with the server's frame and the wall-clock time of that frame (the cycle's
// start mapped as the engine maps it, plus the offset); the output plays a
// note, messages of the test's in one cycle, or MIDI clock (each Clock kept
// with its frame and time), when asked.
// Xruns the server reports are kept with their wall-clock time, and every
// cycle the peer ran: its first frame, that frame's wall-clock time (as the
// engine's JACK MIDI takes it, JackCycleClock), whether every client of the
// server takes that same time, and whether the server was still in the cycle
// when the peer had read its input.

#include <jack/jack.h>
#include <jack/midiport.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "base/core/System.h"
#include "engine/jack/JackBufferHandOver.h"
#include "midiserver/JackCycleClock.h"
#include "support/GuardedJackClient.h"
#include "support/JackServer.h"

namespace MidiSystem::test {

class JackMidiPeer {
public:
    struct Event {
        std::vector<uint8_t> bytes;
        int64_t time;    // ns, wall clock
        uint64_t frame;  // the server's
        uint32_t offset; // within its cycle
    };
    struct Cycle {
        uint64_t frame; // the server's, the cycle's first
        uint32_t frames;
        int64_t start; // ns, wall clock: the time of the first frame
        // The server had not begun the next cycle when the input was read:
        // no client upstream could yet be writing the next cycle's ports.
        bool whole;
        JackCycleClock::Source source;
        // Every client of the server that ran the cycle before began this
        // one at `start`: libjack's estimate held or restarted, or the start
        // continued from such a cycle right before, and another client's
        // measure of the cycle, a frame off, would have chosen alike.
        // Elsewhere the estimate was off, and a client's start may differ
        // from this one within twice the clock's tolerance.
        bool exact;
        // Not exact, but within a frame of every such client's start: taken
        // at, or continued from, the server's measured start, firmly and
        // cycle after cycle since a cycle begun alike.
        bool toAFrame;
        int64_t estimate; // ns, wall clock: libjack's estimate of the start
        int64_t measured; // ns, wall clock: the server's measured start
        // The first frame of the earliest cycle the judgement above rests
        // on: it holds for a client that ran that cycle and every one since
        // (one that joined later began its cycles anew, and its continued
        // starts may lie up to the clock's tolerance from this one's).
        uint64_t anchor;
    };
    // Six minutes of 256-frame cycles at 48 kHz; later ones are not kept.
    static constexpr size_t cycleCapacity = 1 << 16;

    JackMidiPeer() : name(base::core::test::JackServer::clientName("quonta-midi-peer")), cycleLog(cycleCapacity)
    {
        client = engine::test::openGuardedJackClient(name.c_str(), jack_options_t(JackNoStartServer | JackUseExactName), &openStatus);
        if (client == nullptr) {
            return;
        }
        out = jack_port_register(client, "out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
        in = jack_port_register(client, "in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
        clock.setSampleRate(jack_get_sample_rate(client));
        jack_set_process_callback(client, &JackMidiPeer::process, this);
        jack_set_xrun_callback(client, &JackMidiPeer::xrun, this);
        if (out == nullptr || in == nullptr || jack_activate(client) != 0) {
            engine::test::closeGuardedJackClient(client);
            client = nullptr;
        }
    }
    ~JackMidiPeer()
    {
        if (client != nullptr) {
            engine::test::closeGuardedJackClient(client);
        }
    }
    JackMidiPeer(const JackMidiPeer&) = delete;
    JackMidiPeer& operator=(const JackMidiPeer&) = delete;

    bool ok() const { return client != nullptr; }
    // "<client>:<port>", for the peer's ports "out" and "in".
    std::string portName(const char* port) const { return name + ":" + port; }
    // What jack_client_open reported (JackFailure and the like), for a
    // failure's message.
    int status() const { return int(openStatus); }
    jack_client_t* jackClient() const { return client; }
    jack_port_t* output() const { return out; }
    uint64_t cycles() const { return cycleCount.load(); }
    // The server's frame after the last cycle the peer ran (0 before the
    // first): every message of those cycles is in taken() once this is read.
    // Unlike jack_frame_time, which runs on with the wall clock while a
    // loaded server is late, it counts only frames that were played.
    uint64_t ranUntil() const { return ranUntilFrame.load(std::memory_order_acquire); }

    // A note-on in the next cycle.
    void playNote() { noteWanted.store(true); }
    // `messages` in the next cycle, in order, one frame apart (each kept
    // with the wall-clock time of its frame, see played()).
    void playMessages(std::vector<std::vector<uint8_t>> messages)
    {
        std::lock_guard<std::mutex> lock(mutex);
        toPlay = std::move(messages);
        messagesWanted.store(true);
    }
    // Start, then a Clock every `frames` from the next frame on; 0: Stop, then
    // nothing.
    void playClock(uint32_t frames) { clockFrames.store(frames); }
    // The output stays silent (before the test unregisters it).
    void silenceOutput() { useOut.store(false); }

    std::vector<Event> taken()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return received;
    }
    // The times of the received messages with `status`, from `from` on.
    std::vector<int64_t> timesOf(uint8_t status, int64_t from = 0)
    {
        std::vector<int64_t> times;
        for (const Event& event : taken()) {
            if (!event.bytes.empty() && event.bytes[0] == status && event.time >= from) {
                times.push_back(event.time);
            }
        }
        return times;
    }
    // The frames of the received messages with `status`, from `from` on.
    std::vector<uint64_t> framesOf(uint8_t status, uint64_t from = 0)
    {
        std::vector<uint64_t> frames;
        for (const Event& event : taken()) {
            if (!event.bytes.empty() && event.bytes[0] == status && event.frame >= from) {
                frames.push_back(event.frame);
            }
        }
        return frames;
    }
    // The clocks played so far: the wall-clock time and the server's frame of each.
    std::vector<std::pair<int64_t, uint64_t>> sentClocks()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return clocksSent;
    }
    // The wall-clock times of the frames of the messages played so far.
    std::vector<int64_t> played()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return playedTimes;
    }
    std::vector<int64_t> xruns()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return reported;
    }
    // Whether the server reported an xrun after `from` (wall clock, ns).
    bool xrunSince(int64_t from)
    {
        std::lock_guard<std::mutex> lock(mutex);
        return std::any_of(reported.begin(), reported.end(), [&](int64_t xrun) { return xrun > from; });
    }
    // The cycles run so far, in the order they ran.
    std::vector<Cycle> ranCycles() const
    {
        return std::vector<Cycle>(cycleLog.begin(), cycleLog.begin() + std::ptrdiff_t(logged.load()));
    }

private:
    static int xrun(void* self)
    {
        auto* peer = static_cast<JackMidiPeer*>(self);
        std::lock_guard<std::mutex> lock(peer->mutex);
        peer->reported.push_back(int64_t(base::core::System::currentTimeNanos(true)));
        return 0;
    }

    static int process(jack_nframes_t frames, void* self)
    {
        static_cast<JackMidiPeer*>(self)->run(frames);
        return 0;
    }

    void run(jack_nframes_t frames)
    {
        int64_t wallNow = 0;
        jack_time_t jackNow = 0;
        jack_nframes_t sinceStart = 0;
        jack_nframes_t first = 0;
        for (int attempt = 0; attempt < 4; ++attempt) { // the two clocks and the cycle read together
            const auto before = int64_t(base::core::System::currentTimeNanos(true));
            first = jack_last_frame_time(client);
            sinceStart = jack_frames_since_cycle_start(client);
            jackNow = jack_get_time();
            const bool oneCycle = jack_last_frame_time(client) == first;
            const auto after = int64_t(base::core::System::currentTimeNanos(true));
            wallNow = before + (after - before) / 2;
            if (after - before <= 5'000 && oneCycle) {
                break;
            }
        }
        // On JACK's clock, then to the wall clock, as the engine does.
        const int64_t jackNowNanos = int64_t(jackNow) * 1000;
        const int64_t estimate = int64_t(jack_frames_to_time(client, first)) * 1000;
        const int64_t measured = clock.measuredStart(jackNowNanos, sinceStart);
        const JackCycleClock::Start start = clock.next(first, frames, estimate, measured);
        const auto toWall = [&](int64_t jackTime) { return wallNow - (jackNowNanos - jackTime); };
        const int64_t startWall = toWall(start.time);
        const double nanosPerFrame = clock.frameNanos();
        // The server's frame counter wraps at 2^32 frames (a day at 48 kHz).
        const uint64_t cycleFrame = uint64_t(first);

        if (useOut.load()) {
            void* buffer = jack_port_get_buffer(out, frames);
            engine::takeJackBuffer(buffer);
            jack_midi_clear_buffer(buffer);
            if (messagesWanted.exchange(false)) {
                std::lock_guard<std::mutex> lock(mutex);
                for (size_t i = 0; i < toPlay.size() && i < frames; ++i) {
                    jack_midi_event_write(buffer, jack_nframes_t(i), toPlay[i].data(), toPlay[i].size());
                    playedTimes.push_back(startWall + int64_t(std::llround(double(i) * nanosPerFrame)));
                }
                toPlay.clear();
            }
            if (noteWanted.exchange(false)) {
                const jack_midi_data_t note[3] = {0x90, 60, 100};
                jack_midi_event_write(buffer, 3, note, 3);
            }
            const uint32_t period = clockFrames.load();
            if (period != playing) {
                const jack_midi_data_t message = period != 0 ? 0xFA : 0xFC;
                jack_midi_event_write(buffer, 0, &message, 1);
                playing = period;
                nextClock = cycleFrame + 1;
            }
            // Frames of a cycle the peer did not run in (the loaded server
            // skipped it) carry no clock: none can be written there.
            if (playing != 0 && nextClock < cycleFrame) {
                nextClock += (cycleFrame - nextClock + playing - 1) / playing * playing;
            }
            while (playing != 0 && nextClock < cycleFrame + frames) {
                const jack_midi_data_t clock = 0xF8;
                const jack_nframes_t offset = jack_nframes_t(nextClock - cycleFrame);
                jack_midi_event_write(buffer, offset, &clock, 1);
                {
                    std::lock_guard<std::mutex> lock(mutex);
                    clocksSent.push_back({startWall + int64_t(std::llround(offset * nanosPerFrame)), nextClock});
                }
                nextClock += playing;
            }
            engine::handOnJackBuffer(buffer);
        }
        void* buffer = jack_port_get_buffer(in, frames);
        engine::takeJackBuffer(buffer);
        const uint32_t count = jack_midi_get_event_count(buffer);
        {
            std::lock_guard<std::mutex> lock(mutex);
            for (uint32_t i = 0; i < count; ++i) {
                jack_midi_event_t event;
                if (jack_midi_event_get(&event, buffer, i) == 0) {
                    received.push_back({{event.buffer, event.buffer + event.size},
                                        startWall + int64_t(std::llround(event.time * nanosPerFrame)),
                                        cycleFrame + event.time,
                                        event.time});
                }
            }
        }
        engine::handOnJackBuffer(buffer);
        const size_t n = logged.load(std::memory_order_relaxed);
        if (n < cycleCapacity) {
            // Which case the clock chose depends on the cycle before (its
            // estimate, and for all but the first case its start): another
            // client chose alike where it began that one alike, or within a
            // frame, or where the choice was fresh, and the choice was firm.
            const Cycle* before = n > 0 ? &cycleLog[n - 1] : nullptr;
            const bool follows = before != nullptr && before->frame + before->frames == cycleFrame;
            const bool alike = follows && (before->exact || before->toAFrame);
            using Source = JackCycleClock::Source;
            const bool exact = start.firm && ((follows && start.source == Source::estimate) ||
                                              (start.source == Source::restarted && (alike || start.fresh)) ||
                                              (follows && start.source == Source::continued && before->exact));
            const bool toAFrame = !exact && start.firm &&
                                  ((start.source == Source::measured && (alike || start.fresh)) ||
                                   (start.source == Source::continued && alike));
            // Libjack's estimate moved on from the one of the cycle before;
            // a fresh choice rests on nothing earlier; the rest continue
            // from the cycle before.
            const uint64_t anchor = start.source == Source::estimate ? (follows ? before->frame : cycleFrame)
                                    : start.fresh                    ? cycleFrame
                                    : before != nullptr              ? std::min(before->anchor, before->frame)
                                                                     : cycleFrame;
            cycleLog[n] = {cycleFrame,          frames,   startWall,        jack_last_frame_time(client) == first,
                           start.source,        exact,    toAFrame,         toWall(estimate),
                           toWall(measured),    anchor};
            logged.store(n + 1, std::memory_order_release);
        }
        ranUntilFrame.store(cycleFrame + frames, std::memory_order_release);
        cycleCount.fetch_add(1);
    }

    const std::string name;
    JackCycleClock clock;
    jack_status_t openStatus{};
    jack_client_t* client = nullptr;
    jack_port_t* out = nullptr;
    jack_port_t* in = nullptr;
    std::atomic<bool> noteWanted{false};
    std::atomic<bool> messagesWanted{false};
    std::atomic<bool> useOut{true};
    std::atomic<uint32_t> clockFrames{0};
    std::atomic<uint64_t> cycleCount{0};
    std::atomic<uint64_t> ranUntilFrame{0};
    std::vector<Cycle> cycleLog;
    std::atomic<size_t> logged{0};
    uint32_t playing = 0;
    uint64_t nextClock = 0;
    std::mutex mutex;
    std::vector<Event> received;
    std::vector<int64_t> reported;
    std::vector<std::pair<int64_t, uint64_t>> clocksSent;
    std::vector<std::vector<uint8_t>> toPlay;
    std::vector<int64_t> playedTimes;
};

} // namespace MidiSystem::test
