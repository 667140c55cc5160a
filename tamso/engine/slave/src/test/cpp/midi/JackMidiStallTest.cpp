// JACK MIDI after the server stalled: a private jackd (dummy backend) is
// stopped with SIGSTOP for most of a second and continued; messages stamped
// for the second after it reach the test's peer at the frames of their times.
// libjack's estimate of a cycle's start is wrong for seconds after such a
// stall (hundreds of milliseconds behind, then ahead), so an engine that
// placed them by it would send them crowded and late.

#include <gtest/gtest.h>

#include <jack/jack.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/core/System.h"
#include "JackMidiPeer.h"
#include "midiserver/JackMidiApi.h"
#include "support/JackServer.h"

namespace {

using MidiSystem::test::JackMidiPeer;

int64_t now() { return int64_t(base::core::System::currentTimeNanos(true)); }

class JackMidiStallTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!server.running()) {
            GTEST_SKIP() << "jackd could not start here";
        }
        ASSERT_TRUE(peer.ok()) << "the peer did not open (status " << peer.status() << ")";
        MidiSystem::PortList removed;
        MidiSystem::PortList added;
        api.markPortListChanged();
        api.updatePorts(removed, added);
        output.reset(api.createOutput(base::core::String(peer.portName("in").c_str()), 0, nullptr));
        output->open();
        ASSERT_TRUE(output->isOpen());
    }

    void TearDown() override
    {
        continueServer();
        if (output) {
            output->close();
            output = nullptr;
        }
        api.close();
        api.resetForTest();
    }

    // The server's process stops and continues (also when a check ends
    // the test while it is stopped).
    void stopServer()
    {
        stopped = ::kill(server.processId(), SIGSTOP) == 0;
        ASSERT_TRUE(stopped);
    }
    void continueServer()
    {
        if (stopped) {
            ::kill(server.processId(), SIGCONT);
            stopped = false;
        }
    }

    template <class F>
    bool within60s(F condition)
    {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!condition()) {
            if (std::chrono::steady_clock::now() > limit) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }

    // A long period, as in the clock tests: with a short one the clients of
    // a loaded machine, just woken after the stall, often run a cycle behind
    // the server, which the peer's record cannot show of the engine's.
    base::core::test::JackServer server{48000, 2048};
    JackMidiPeer peer;
    MidiSystem::JackMidiApi& api = MidiSystem::jackMidiApi();
    std::unique_ptr<MidiSystem::MidiOutput> output;
    bool stopped = false;
};

// Each round stops the server for 700 ms, then stamps 40 notes 1000 frames
// apart from 100 ms after it continued. A note arrives within a frame of its
// time where the peer's record shows a cycle every client began at the same
// time (the stall's restart, continued cycle after cycle), within two where
// it continued from the server's measured start (each client measures it to
// a frame). Where the record shows a cycle the peer skipped, read late, or
// began where another client may not have, nothing is judged; a note due in
// a stretch the server skipped (a cycle that began late after a sound one)
// lands at the first frame after it. A note may be lost only where the
// server reported an xrun. Rounds go on (bounded) until 20 notes were
// judged.
TEST_F(JackMidiStallTest, StampedMessagesLandAtTheFramesOfTheirTimesRightAfterTheServerStalled)
{
    // The output's connection carries data once a message sent at once
    // arrives.
    ASSERT_TRUE(within60s([&, sentAt = uint64_t(0)]() mutable {
        if (!peer.taken().empty()) {
            return true;
        }
        if (peer.cycles() >= sentAt + 8) {
            output->sendShortMessage(0xB0 | 121 << 8, 0);
            sentAt = peer.cycles();
        }
        return false;
    }));

    constexpr int count = 40;
    constexpr double nanosPerFrame = 1e9 / 48000;
    int judged = 0;
    for (uint32_t round = 1; judged < 20; ++round) {
        ASSERT_LE(round, 8u) << "only " << judged << " notes could be judged";
        const size_t takenBefore = peer.taken().size();
        stopServer();
        std::this_thread::sleep_for(std::chrono::milliseconds(700)); // the stall itself
        continueServer();
        const int64_t continued = now();
        const int64_t first = continued + 100'000'000;
        std::vector<int64_t> times;
        for (int i = 0; i < count; ++i) {
            times.push_back(first + std::llround(1000.0 * i * nanosPerFrame));
            output->sendShortMessage(0x90 | uint32_t(i) << 8 | round << 16, times.back());
        }
        ASSERT_TRUE(within60s([&] { return now() > times.back() + 500'000'000; }));

        std::vector<JackMidiPeer::Event> received = peer.taken();
        received.erase(received.begin(), received.begin() + std::ptrdiff_t(takenBefore));
        const std::vector<JackMidiPeer::Cycle> cycles = peer.ranCycles();
        const auto cycleOf = [&](uint64_t frame) {
            return std::find_if(cycles.begin(), cycles.end(),
                                [&](const auto& c) { return c.frame <= frame && frame < c.frame + c.frames; });
        };
        // The cycle about a time: the last one the peer began by then.
        const auto cycleAbout = [&](int64_t time) {
            auto at = cycles.end();
            for (auto c = cycles.begin(); c != cycles.end(); ++c) {
                at = c->start <= time ? c : at;
            }
            return at;
        };
        // How close to its time a note in `c` must be; negative: not judged.
        const auto allowance = [&](std::vector<JackMidiPeer::Cycle>::const_iterator c) {
            const bool judgeable = c != cycles.end() && c != cycles.begin() && c->whole &&
                                   (c - 1)->frame + (c - 1)->frames == c->frame &&
                                   (c + 1 == cycles.end() || (c + 1)->frame != c->frame);
            if (!judgeable) {
                return -1.0;
            }
            return c->exact ? nanosPerFrame : c->toAFrame ? 2 * nanosPerFrame : -1.0;
        };
        size_t next = 0;
        for (int i = 0; i < count; ++i) {
            const int64_t due = times[size_t(i)];
            const auto at = std::find_if(received.begin() + std::ptrdiff_t(next), received.end(), [&](const auto& e) {
                return e.bytes.size() == 3 && e.bytes[0] == 0x90 && e.bytes[1] == i && e.bytes[2] == round;
            });
            if (at == received.end()) {
                // A client the server gave up on in a cycle loses that
                // cycle's MIDI; the server reports it as an xrun.
                EXPECT_TRUE(allowance(cycleAbout(due)) < 0 || peer.xrunSince(continued))
                    << "note " << i << " of round " << round << " lost, though its cycle was sound and the server "
                    << "reported no xrun";
                continue;
            }
            next = size_t(at - received.begin()) + 1;
            const auto c = cycleOf(at->frame);
            const double bound = allowance(c);
            if (bound < 0) {
                continue;
            }
            if (double(c->start - due) > bound) {
                // Due before its cycle began: in the stretch the server
                // skipped after the cycle before (a late wake-up after the
                // stall), where no frame exists. It takes the first frame
                // after its time, and was not due while the cycle before
                // ran.
                const double before = allowance(c - 1);
                if (before < 0) {
                    continue;
                }
                ++judged;
                const int64_t skippedFrom = (c - 1)->start + std::llround((c - 1)->frames * nanosPerFrame);
                EXPECT_TRUE(at->offset == 0 && double(skippedFrom - due) <= before)
                    << "note " << i << " of round " << round << " at frame " << at->offset << " of a cycle that began "
                    << double(c->start - due) / 1e6 << " ms after its time, the cycle before having ended "
                    << double(skippedFrom - due) / 1e6 << " ms after it";
                continue;
            }
            ++judged;
            EXPECT_LE(std::abs(double(at->time - due)), bound)
                << "note " << i << " of round " << round << " " << double(at->time - due) / nanosPerFrame
                << " frames off its time, " << double(due - times.front()) / 1e6
                << " ms after the first; its cycle began by case " << int(c->source) + 1 << " of the cycle clock"
                << (c->exact ? "" : ", within a frame of every client") << ", the server's estimate "
                << double(c->estimate - c->start) / 1e6 << " ms and its measure "
                << double(c->measured - c->start) / 1e6 << " ms from that";
        }
    }
}

} // namespace
