// The main job's program (quonta-render-session, run by scripts/run.sh) as
// a user runs it: its sessions against the real engine program end with a
// verdict, keep their renders and describe them; its real-time form records
// the demo project's metronome from the engine's JACK outputs on a private
// server, one click per beat.

#include <gtest/gtest.h>

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "RealtimeSession.h"
#include "startup/EngineChild.h"
#include "startup/EngineProgramPath.h"
#include "support/JackServer.h"
#include "support/TempDir.h"

namespace tmo::core {
namespace {

namespace fs = std::filesystem;

bool contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

std::string lastLine(const std::string& text)
{
    std::string trimmed = text;
    while (!trimmed.empty() && trimmed.back() == '\n') {
        trimmed.pop_back();
    }
    return trimmed.substr(trimmed.rfind('\n') + 1);
}

TEST(MainJob, EndsWithAVerdictAndKeepsItsRendersDescribed)
{
    base::core::test::TempDir out;
    test::EngineChild job(QUONTA_RENDER_SESSION_PROGRAM, {tmo::test::engineProgram(), "--out", out.path()});
    ASSERT_EQ(job.waitForExit(300000), 0) << job.out() << job.err();
    const std::string screen = job.out();
    EXPECT_EQ(lastLine(screen), "VERDICT: PASS: 6 of 6 sessions passed; 6 rendered files, 2 of them silent")
        << screen;
    for (const char* file : {"test-render.wav", "queue-offline.wav", "queue-realtime.wav", "audio-clip.wav",
                             "instrument.wav", "plugin.wav"}) {
        EXPECT_TRUE(fs::exists(out.file(file))) << file;
        EXPECT_TRUE(contains(screen, out.file(file) + ": WAV (Microsoft), ")) << file << "\n" << screen;
    }
    // The audio clip's burst, 0.8 and 0.6 at its peaks, described per channel.
    EXPECT_TRUE(contains(screen, "  channel 1: peak -1.9 dBFS (0.8002), RMS")) << screen;
    EXPECT_TRUE(contains(screen, "  channel 2: peak -4.4 dBFS (0.6002), RMS")) << screen;
    EXPECT_TRUE(contains(screen, "channels 1-16: silent\n    silent: the demo project has no sound source")) << screen;
    // The traces went to the log, not the screen.
    EXPECT_FALSE(contains(screen, "request: ")) << screen;
    EXPECT_TRUE(contains(test::EngineChild::readText(out.file("sessions.log")), "login accepted"));
}

// How many sign changes the 278 frames of a click starting at `onset` hold:
// twice its cycles (1200 Hz on a downbeat, 600 Hz otherwise).
int signChanges(const std::vector<float>& samples, int64_t onset)
{
    int changes = 0;
    for (int64_t i = onset + 1; i < onset + 278 && i < int64_t(samples.size()); ++i) {
        changes += (samples[std::size_t(i)] > 0) != (samples[std::size_t(i - 1)] > 0) ? 1 : 0;
    }
    return changes;
}

TEST(MainJob, InRealTimeRecordsTheMetronomeFromTheEnginesJackOutputsOnePerBeat)
{
    base::core::test::JackServer server(48000, 1024);
    if (!server.running()) {
        GTEST_SKIP() << "jackd could not start";
    }
    base::core::test::TempDir out;
    {
        test::EngineChild job(QUONTA_RENDER_SESSION_PROGRAM,
                              {"realtime", tmo::test::engineProgram(), "--out", out.path(), "--seconds", "4"});
        const int status = job.waitForExit(300000);
        const std::string screen = job.out();
        ASSERT_EQ(status, 0) << screen << job.err() << test::EngineChild::readText(out.file("realtime.log"));
        EXPECT_EQ(lastLine(screen), "VERDICT: PASS: 1 of 1 sessions passed; 1 rendered files, 0 of them silent");
        EXPECT_TRUE(contains(screen, "engine exit status: 0")) << screen;
    }

    SF_INFO info{};
    SNDFILE* file = sf_open(out.file("realtime.wav").c_str(), SFM_READ, &info);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(info.channels, 2);
    EXPECT_EQ(info.samplerate, 48000);
    ASSERT_EQ(info.frames, 4 * 48000);
    std::vector<float> frames(std::size_t(info.frames) * 2);
    sf_readf_float(file, frames.data(), info.frames);
    sf_close(file);
    std::vector<float> left(std::size_t(info.frames));
    std::vector<float> right(std::size_t(info.frames));
    for (std::size_t i = 0; i < left.size(); ++i) {
        left[i] = frames[2 * i];
        right[i] = frames[2 * i + 1];
    }
    // The transport starts once the recording has begun: every beat of the
    // four seconds but perhaps the first, one beat (24,000 frames) apart, a
    // period at most off where the busy server missed a cycle.
    const std::vector<int64_t> clicks = tmo::test::clickOnsets(left);
    ASSERT_GE(clicks.size(), 6u);
    EXPECT_LE(clicks.size(), 8u);
    EXPECT_EQ(tmo::test::clickOnsets(right), clicks);
    for (std::size_t i = 1; i < clicks.size(); ++i) {
        EXPECT_LE(std::llabs(clicks[i] - clicks[i - 1] - 24000), 1024) << "click " << i;
    }
    // 4/4: one downbeat (the higher click) in every four.
    std::vector<bool> downbeats;
    for (int64_t onset : clicks) {
        downbeats.push_back(signChanges(left, onset) > 10);
    }
    const auto first = std::find(downbeats.begin(), downbeats.end(), true);
    ASSERT_NE(first, downbeats.end());
    for (std::size_t i = std::size_t(first - downbeats.begin()); i < downbeats.size(); ++i) {
        EXPECT_EQ(downbeats[i], (i - std::size_t(first - downbeats.begin())) % 4 == 0) << "click " << i;
    }
}

} // namespace
} // namespace tmo::core
