// The real engine program renders the small project with an audio clip on
// its audio track (beats 1-3 at 120 BPM, so the clip starts at frame 24000):
// raw at the engine's rate nulls against the file, raw at 44.1 kHz matches a
// high-quality conversion, repitch at the project's tempo matches raw and at
// half the speed plays an octave lower for twice as long; the stretching
// modes at half the speed keep the pitch and play twice as long.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <string>
#include <vector>

#include <samplerate.h>
#include <sndfile.h>

#include "RenderQueueSession.h"
#include "RenderSession.h"
#include "modrix/core/ModelObject.h"
#include "modrix/testserver/TestServerConnection.h"
#include "support/TempDir.h"
#include "startup/EngineProgramPath.h"
#include "StretchWorkerHarness.h"

namespace tmo::core {
namespace {

using ::tmo::test::engineProgram;

constexpr double PI = 3.14159265358979323846;
constexpr int64_t CLIP_START = 24000; // beat 1 at 120 BPM, 48 kHz
// The audio track's and the master's mixers in the centre: their pan law
// gives each side 1.0001561.
constexpr float CENTRE = 1.0001561f * 1.0001561f;

// A tone for 0.5 s with 5 ms raised-cosine edges, the right channel at 0.6
// and a quarter period later.
std::vector<float> toneBurst(int rate, double hz)
{
    const int frames = rate / 2;
    const int edge = rate / 200;
    std::vector<float> samples(std::size_t(frames) * 2);
    for (int i = 0; i < frames; ++i) {
        double gain = 1.0;
        if (i < edge) {
            gain = 0.5 - 0.5 * std::cos(PI * i / edge);
        } else if (i >= frames - edge) {
            gain = 0.5 - 0.5 * std::cos(PI * (frames - 1 - i) / edge);
        }
        const double t = double(i) / rate;
        samples[2 * std::size_t(i)] = float(0.8 * gain * std::sin(2 * PI * hz * t));
        samples[2 * std::size_t(i) + 1] = float(0.6 * gain * std::cos(2 * PI * hz * t));
    }
    return samples;
}

// The burst: 1 kHz for 0.5 s with 5 ms raised-cosine edges; the right
// channel at 0.6 and a quarter period later, so the channels differ.
std::vector<float> burst(int rate)
{
    const int frames = rate / 2;
    const int edge = rate / 200;
    std::vector<float> samples(std::size_t(frames) * 2);
    for (int i = 0; i < frames; ++i) {
        double gain = 1.0;
        if (i < edge) {
            gain = 0.5 - 0.5 * std::cos(PI * i / edge);
        } else if (i >= frames - edge) {
            gain = 0.5 - 0.5 * std::cos(PI * (frames - 1 - i) / edge);
        }
        const double t = double(i) / rate;
        samples[2 * std::size_t(i)] = float(0.8 * gain * std::sin(2 * PI * 1000 * t));
        samples[2 * std::size_t(i) + 1] = float(0.6 * gain * std::cos(2 * PI * 1000 * t));
    }
    return samples;
}

void writeWave(const std::string& path, const std::vector<float>& samples, int rate)
{
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
    sf_writef_float(file, samples.data(), sf_count_t(samples.size() / 2));
    sf_close(file);
}

struct Render {
    SF_INFO info{};
    std::vector<float> samples; // interleaved stereo
    std::vector<std::string> reports;
    std::string log;
    int exitStatus = -1;
    std::vector<float> streamed; // interleaved stereo, as streamed
    bool streamEnded = false;
    float at(int64_t frame, int channel) const
    {
        return frame >= 0 && frame < info.frames ? samples[std::size_t(frame) * 2 + std::size_t(channel)] : 0.0f;
    }
};

// With `streamed` the task also streams the master to the session.
Render renderClip(const std::vector<float>& source, int rate, int32_t warpMode, double secondsPerBeat,
                  bool realTime = false, const std::vector<double>& onsets = {}, int32_t transients = 0,
                  bool streamed = false)
{
    base::core::test::TempDir directory;
    const std::string wave = directory.file("clip.wav");
    const std::string path = directory.file("master.wav");
    writeWave(wave, source, rate);
    tmo::test::MilestoneProject project;
    Render render;
    tmo::test::RenderSessionScript script;
    script.prepare = [&](modrix::core::ModelObject& document, uint8_t* chunk) {
        project = tmo::test::prepareMilestoneProject(document, chunk, path, realTime);
        tmo::test::addAudioClip(document, project, {wave, warpMode, secondsPerBeat, onsets, transients});
        if (streamed) {
            tmo::test::addStreamedOutput(project, 5);
        }
    };
    script.acceptStreamedData = streamed;
    script.run = [&](modrix::testserver::TestServerConnection& connection, uint8_t* chunk) {
        if (!realTime) {
            connection.send(tmo::test::renderQueueRequest(project.documentId).get());
        } else if (!tmo::test::awaitFirstChunk(chunk) || !tmo::test::startTransportAndRender(connection, project)) {
            return;
        }
        render.reports = tmo::test::receiveRenderReports(connection, project.names);
    };
    std::vector<std::string> lines;
    const tmo::test::RenderSessionResult result = tmo::test::runRenderSession(
        engineProgram(), [&](const std::string& line) { lines.push_back(line); }, script);
    for (const std::string& line : lines) {
        render.log += line + "\n";
    }
    render.log += result.engineOut + result.engineErr;
    render.exitStatus = result.exitStatus;
    render.streamEnded = result.streamClosed;
    for (const auto& record : result.streamed) {
        const std::size_t at = render.streamed.size();
        const std::size_t count = record.bytes.size() / sizeof(float);
        if (count == 0) {
            continue; // an empty record's data may be null, which memcpy must not see
        }
        render.streamed.resize(at + count);
        std::memcpy(render.streamed.data() + at, record.bytes.data(), count * sizeof(float));
    }
    if (SNDFILE* file = sf_open(path.c_str(), SFM_READ, &render.info)) {
        render.samples.resize(std::size_t(render.info.frames) * std::size_t(render.info.channels));
        sf_readf_float(file, render.samples.data(), render.info.frames);
        sf_close(file);
    }
    return render;
}

// How far `actual` from `offset` on lies below `expected` (dB over both
// channels).
double decibelsDown(const std::vector<float>& expected, const Render& actual, int64_t offset)
{
    double signal = 0;
    double error = 0;
    for (std::size_t i = 0; i < expected.size() / 2; ++i) {
        for (int c = 0; c < 2; ++c) {
            const double e = expected[2 * i + std::size_t(c)];
            const double d = actual.at(offset + int64_t(i), c) - e;
            signal += e * e;
            error += d * d;
        }
    }
    return 10 * std::log10(signal / std::max(error, 1e-30));
}

std::vector<float> framesOf(const Render& render, int64_t from, int64_t count)
{
    std::vector<float> frames(std::size_t(count) * 2);
    for (int64_t i = 0; i < count; ++i) {
        frames[2 * std::size_t(i)] = render.at(from + i, 0);
        frames[2 * std::size_t(i) + 1] = render.at(from + i, 1);
    }
    return frames;
}

TEST(AudioClipEndToEnd, RawAtTheEngineRateNullsAgainstTheFile)
{
    const std::vector<float> source = burst(48000);
    const Render render = renderClip(source, 48000, 0, 0.5);
    ASSERT_EQ(render.info.frames, 96000) << render.log;
    float peak = 0;
    for (std::size_t i = 0; i < source.size() / 2; ++i) {
        for (int c = 0; c < 2; ++c) {
            peak = std::max(peak, std::abs(render.at(CLIP_START + int64_t(i), c) -
                                           CENTRE * source[2 * i + std::size_t(c)]));
        }
    }
    EXPECT_LT(peak, 1e-6f) << render.log;
    // Nothing before the clip, nothing after the burst.
    for (int64_t f = 0; f < render.info.frames; ++f) {
        if (f < CLIP_START || f >= CLIP_START + 24000) {
            ASSERT_EQ(render.at(f, 0), 0.0f) << f;
            ASSERT_EQ(render.at(f, 1), 0.0f) << f;
        }
    }
    EXPECT_EQ(render.exitStatus, 0) << render.log;
}

// In real time the tasks run on the "Audio Task" pool ahead of the device:
// the same frames.
TEST(AudioClipEndToEnd, RawInRealTimeRendersTheSameFrames)
{
    const std::vector<float> source = burst(48000);
    const Render render = renderClip(source, 48000, 0, 0.5, true);
    ASSERT_EQ(render.info.frames, 96000) << render.log;
    int64_t first = -1;
    for (int64_t f = 0; f < render.info.frames && first < 0; ++f) {
        if (render.at(f, 0) != 0.0f) {
            first = f - 1; // the burst's first frame is 0
        }
    }
    ASSERT_GE(first, 0) << render.log;
    float peak = 0;
    for (std::size_t i = 0; i < source.size() / 2; ++i) {
        for (int c = 0; c < 2; ++c) {
            peak = std::max(peak, std::abs(render.at(first + int64_t(i), c) - CENTRE * source[2 * i + std::size_t(c)]));
        }
    }
    EXPECT_LT(peak, 1e-6f) << first << "\n" << render.log;
    EXPECT_EQ(render.exitStatus, 0) << render.log;
}

// A task streaming the master to the user interface beside its file streams
// the file's frames (as 32-bit floats, the task's default depth).
TEST(AudioClipEndToEnd, AStreamedOutputCarriesTheFilesFrames)
{
    const std::vector<float> source = burst(48000);
    const Render render = renderClip(source, 48000, 0, 0.5, false, {}, 0, true);
    ASSERT_EQ(render.info.frames, 96000) << render.log;
    EXPECT_TRUE(render.streamEnded) << render.log;
    ASSERT_EQ(render.streamed.size(), render.samples.size()) << render.log;
    EXPECT_EQ(render.streamed, render.samples);
    EXPECT_GT(*std::max_element(render.samples.begin(), render.samples.end()), 0.5f);
    EXPECT_EQ(render.exitStatus, 0) << render.log;
}

TEST(AudioClipEndToEnd, RawAtAnotherRateIsResampledToTheEngineRate)
{
    const std::vector<float> source = burst(44100);
    const Render render = renderClip(source, 44100, 0, 0.5);
    ASSERT_EQ(render.info.frames, 96000) << render.log;
    std::vector<float> expected(24000 * 2 + 512, 0.0f);
    SRC_DATA data{};
    data.data_in = source.data();
    data.input_frames = long(source.size() / 2);
    data.data_out = expected.data();
    data.output_frames = long(expected.size() / 2);
    data.src_ratio = 48000.0 / 44100.0;
    ASSERT_EQ(src_simple(&data, SRC_SINC_BEST_QUALITY, 2), 0);
    expected.resize(std::size_t(data.output_frames_gen) * 2);
    for (float& v : expected) {
        v *= CENTRE;
    }
    EXPECT_GE(decibelsDown(expected, render, CLIP_START), 50.0) << render.log;
    EXPECT_EQ(render.exitStatus, 0) << render.log;
}

// The frequency with the most energy in `frames` (left channel), by a DFT
// over 1 Hz bins from 100 to 2000 Hz.
double strongestFrequency(const std::vector<float>& frames, double rate)
{
    double best = 0;
    double bestPower = -1;
    const std::size_t n = frames.size() / 2;
    for (int hz = 100; hz <= 2000; hz += 5) {
        std::complex<double> sum = 0;
        const std::complex<double> step = std::polar(1.0, -2 * PI * hz / rate);
        std::complex<double> w = 1;
        for (std::size_t i = 0; i < n; ++i) {
            sum += double(frames[2 * i]) * w;
            w *= step;
        }
        if (std::norm(sum) > bestPower) {
            bestPower = std::norm(sum);
            best = hz;
        }
    }
    return best;
}

TEST(AudioClipEndToEnd, RepitchFollowsTheTempoLikeATape)
{
    const std::vector<float> source = burst(48000);
    const Render raw = renderClip(source, 48000, 0, 0.5);
    // At the project's 0.5 s per beat the file plays at its own speed.
    const Render same = renderClip(source, 48000, 2, 0.5);
    ASSERT_EQ(same.info.frames, 96000) << same.log;
    EXPECT_GE(decibelsDown(framesOf(raw, CLIP_START, 24000), same, CLIP_START), 60.0) << same.log;
    // At 0.25 s per beat it plays at half the speed: an octave lower, for
    // twice as long.
    const Render slow = renderClip(source, 48000, 2, 0.25);
    ASSERT_EQ(slow.info.frames, 96000) << slow.log;
    EXPECT_NEAR(strongestFrequency(framesOf(slow, CLIP_START + 12000, 24000), 48000), 500.0, 5.0);
    // The channels are sine and cosine at 0.8 and 0.6: together they give
    // the burst's envelope, whatever the phase. Above -60 dB it spans the
    // whole burst but the first and last 2 % of its doubled 10 ms edges.
    int64_t first = -1;
    int64_t last = -1;
    for (int64_t f = 0; f < slow.info.frames; ++f) {
        const double l = slow.at(f, 0) / (0.8 * CENTRE);
        const double r = slow.at(f, 1) / (0.6 * CENTRE);
        if (std::sqrt(l * l + r * r) > 1e-3) {
            first = first < 0 ? f : first;
            last = f;
        }
    }
    EXPECT_NEAR(double(last + 1 - first), 48000.0, 48.0) << first << " " << last;
    EXPECT_NEAR(double(first), double(CLIP_START), 48.0);
    EXPECT_EQ(slow.exitStatus, 0) << slow.log;
}

// The first and the last frame above -60 dB on either channel.
std::pair<int64_t, int64_t> soundingSpan(const Render& render)
{
    int64_t first = -1;
    int64_t last = -1;
    for (int64_t f = 0; f < render.info.frames; ++f) {
        if (std::abs(render.at(f, 0)) > 1e-3f || std::abs(render.at(f, 1)) > 1e-3f) {
            first = first < 0 ? f : first;
            last = f;
        }
    }
    return {first, last};
}

TEST(AudioClipEndToEnd, AtHalfSpeedTheStretchingModesKeepThePitchAndDoubleTheBurst)
{
    const std::vector<float> source = toneBurst(48000, 440);
    // stretch, stretch_subbands, stretch_subbands_24, stretch_complex and the
    // four elastique modes.
    for (const int32_t mode : {1, 3, 4, 7, 10, 11, 12, 13}) {
        const Render render = renderClip(source, 48000, mode, 0.25);
        ASSERT_EQ(render.info.frames, 96000) << mode << render.log;
        const auto [first, last] = soundingSpan(render);
        EXPECT_NEAR(double(last - first), 48000.0, 2400.0) << mode << ": " << first << " " << last;
        std::vector<float> left;
        for (int64_t f = first + 6000; f < first + 6000 + 32768; ++f) {
            left.push_back(render.at(f, 0));
        }
        const double f0 = test::strongestFrequency(left, 48000, 0, left.size(), 430, 450, 0.05);
        EXPECT_NEAR(test::cents(f0, 440), 0.0, 5.0) << mode;
        EXPECT_EQ(render.exitStatus, 0) << mode << render.log;
    }
    // cyclic and stretch_next: the same worker, the same file.
    const Render cyclic = renderClip(source, 48000, 6, 0.25);
    const Render next = renderClip(source, 48000, 8, 0.25);
    ASSERT_EQ(cyclic.info.frames, 96000) << cyclic.log;
    EXPECT_EQ(cyclic.samples, next.samples);
    const auto [first, last] = soundingSpan(cyclic);
    EXPECT_NEAR(double(last - first), 48000.0, 2400.0) << first << " " << last;
}

// Clicks every 0.25 s from 0.125 s on, listed as onsets in the document's
// shared onset timeline, at half the speed: Molvana with "soft" transients
// and slice start a grain or slice on each onset, so every click lands at
// twice its time; slice without onsets plays the file at its own pitch step,
// the clicks at their own times. Molvana's running grain may play a click up
// to a grain's read-ahead early, so only slice is checked for nothing loud
// before its click.
TEST(AudioClipEndToEnd, AtHalfSpeedTheOnsetsPutTheClicksAtTwiceTheirTimes)
{
    constexpr int RATE = 48000;
    const std::vector<double> onsets = {0.125, 0.375, 0.625, 0.875};
    std::vector<float> clicks(std::size_t(RATE) * 2, 0.0f);
    for (const double at : onsets) {
        for (int k = 0; k < 48; ++k) {
            const float v = float(0.8 * std::exp(-k / 8.0) * (k % 2 ? -1 : 1));
            clicks[2 * (std::size_t(at * RATE) + std::size_t(k))] = v;
            clicks[2 * (std::size_t(at * RATE) + std::size_t(k)) + 1] = 0.75f * v;
        }
    }
    struct Case {
        int32_t mode;
        int32_t transients;
        bool withOnsets;
        double stretch; // output seconds per second of the file
        int64_t earliest; // frames before the click where the search starts
    };
    const std::vector<Case> cases = {
        {1, 1, true, 2.0, 480},   // Molvana, "soft"
        {5, 0, true, 2.0, 6000},  // slice
        {5, 0, false, 1.0, 6000}, // slice without onsets
    };
    for (const Case& c : cases) {
        const Render render =
            renderClip(clicks, RATE, c.mode, 0.25, false, c.withOnsets ? onsets : std::vector<double>{}, c.transients);
        ASSERT_EQ(render.info.frames, 96000) << c.mode << render.log;
        std::vector<float> left(std::size_t(render.info.frames));
        for (int64_t f = 0; f < render.info.frames; ++f) {
            left[std::size_t(f)] = render.at(f, 0);
        }
        int heard = 0;
        for (const double at : onsets) {
            const auto expected = CLIP_START + int64_t(std::lround(c.stretch * at * RATE));
            if (expected + 2000 >= CLIP_START + 48000) {
                break; // the clip ends after 1 s
            }
            const int64_t click = test::firstAbove(left, expected - c.earliest, expected + 480, 0.4f);
            EXPECT_NEAR(double(click), double(expected), 480.0) << c.mode << " " << c.withOnsets << " " << at;
            ++heard;
        }
        EXPECT_EQ(heard, c.stretch > 1 ? 2 : 4) << c.mode;
        EXPECT_EQ(render.exitStatus, 0) << c.mode << render.log;
    }
}

} // namespace
} // namespace tmo::core
