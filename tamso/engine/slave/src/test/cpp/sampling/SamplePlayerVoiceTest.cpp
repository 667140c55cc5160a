// The sample player's voice: its 48 kernels, the windowed-sinc fetch, loops,
// fades and the two grain families, on float WAV files opened through the
// media manager.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <vector>

#include "engine/dsp/SampleInterpolator.h"
#include "engine/dsp/SharedConstants.h"
#include "support/TempDir.h"
#include "tmo/sampling/SamplePlayerVoice.h"
#include "tmo/sampling/SamplerResourceData.h"

#include "sampling/SamplerTestSupport.h"

namespace tmo::common_atoms {
namespace {

using sampler_test::kPi;

// The test files are written at this rate and voices run at it by default, so at the root key and
// speed 1 a step is exactly one file frame.
constexpr double kRate = 48000;
// One file frame in the voice's positions and steps, which are 64-bit integers with 32 fraction
// bits: 1.25 frames is int64_t(1.25 * kOne).
constexpr double kOne = 4294967296.0;

struct Signal {
    std::vector<float> values;
    // Hands out a pointer into the vector with a stride of 1. Take it after the last push_back,
    // since growing the vector can move the values.
    SampleSignal signal() const { return {values.data(), 1}; }
};

// A stride of 0 makes each index read the same float. The signal keeps the address, so the
// argument must be a variable that outlives the kernel call; a literal would be gone before the
// kernel reads it.
SampleSignal constant(const float& value) { return {&value, 0}; }

// 440 Hz and 3100 Hz together, on every channel: a shape whose every
// interpolation error shows.
float twoTones(int, int64_t i)
{
    return float(0.4 * std::sin(2 * kPi * 440 * double(i) / kRate) + 0.2 * std::sin(2 * kPi * 3100 * double(i) / kRate));
}

// The first `seconds` of `twoTones`, for a reference to read.
std::vector<float> twoToneSamples(double seconds)
{
    std::vector<float> samples;
    // The frame count is cut to an integer in the same way as in the fixture's `wave`, so the
    // reference and the file end at the same frame: 0.05 seconds gives 2400 frames in both.
    for (int64_t i = 0; i < int64_t(seconds * kRate); ++i) {
        samples.push_back(twoTones(0, i));
    }
    return samples;
}

// A voice started on `data` with the given trigger.
struct StartedVoice {
    SamplePlayerVoice voice;
    StartedVoice(core::SingleSampleResourceData* data, const SampleZoneStart& trigger, bool oversampled = false,
                 double rate = kRate)
    {
        // The flag is written before startZone so that it is already in place while the zone
        // starts.
        voice.oversampled = oversampled ? 1 : 0;
        voice.startZone(data, trigger, rate);
        // Kernels called directly page nothing in: load the first blocks.
        voice.setBlockRange(0, 1);
    }
};

class SamplePlayerVoiceTest : public ::testing::Test {
protected:
    base::core::test::TempDir directory;

    // A 48 kHz file of `seconds` with `channels` channels of `value`.
    std::string wave(const char* name, int channels, double seconds, std::function<float(int, int64_t)> value)
    {
        return sampler_test::writeWave(directory.file(name), int(kRate), channels, int64_t(seconds * kRate),
                                       value);
    }
};

float sine440(int, int64_t i) { return float(0.5 * std::sin(2 * kPi * 440 * double(i) / kRate)); }

TEST(SamplePlayerFetchTest, RowAndTapCountFollowTheStep)
{
    struct Row {
        double rate;
        uint32_t row;
        uint32_t taps;
    };
    // The row is 16 per octave of the step plus the sixteenth within the octave. 1.05 is still
    // below 1 + 1/16 and stays in row 0, 1.1875 is 1 + 3/16 and gives row 3, and from 16.0 on the
    // row stays at 64.
    for (const Row& r : {Row{0.5, 0, 16}, Row{1.0, 0, 16}, Row{1.05, 0, 16}, Row{1.0625, 1, 32}, Row{1.1875, 3, 64},
                         Row{2.0, 16, 64}, Row{16.0, 64, 64}, Row{100.0, 64, 64}}) {
        const uint32_t row = engine::SampleInterpolator::tableForRate(uint64_t(r.rate * kOne));
        EXPECT_EQ(row, r.row) << r.rate;
        EXPECT_EQ(engine::SharedConstants::tapCount(row), r.taps) << r.rate;
    }
}

// Every family and key against the plain kernel of its family: accumulate
// adds the plain output to what the buffer held, stereo of a file whose two
// channels are equal sounds as mono does, x4 equals the plain kernel at four
// times the rate with the pitch offset of each sub-frame.
TEST_F(SamplePlayerVoiceTest, EveryKernelAgreesWithThePlainRulesOfItsFlags)
{
    sampler_test::OpenedSample mono(wave("mono.wav", 1, 0.5, twoTones));
    sampler_test::OpenedSample stereo(wave("stereo.wav", 2, 0.5, twoTones));
    core::SingleSampleResourceData* monoData = sampler_test::makeData(mono.handle, 0.5);
    core::SingleSampleResourceData* stereoData = sampler_test::makeData(stereo.handle, 0.5);
    // Both resources get the same loop, so a stereo kernel and the mono kernel it is compared with
    // differ in the channel count of their file alone.
    for (auto* data : {monoData, stereoData}) {
        data->loopMode = 1;
        data->loopStart = 0.1;
        data->loopEnd = 0.12;
        data->loopCrossfadeLength = 0.25;
    }

    constexpr uint32_t kFrames = 256;
    Signal pitch;  // four sub-frames a control frame
    Signal speed;
    Signal position;
    // Pitch changes from one sub-frame to the next, so an oversampled kernel that held one pitch
    // over its four sub-frames would differ from the plain run.
    for (uint32_t j = 0; j < kFrames * 4; ++j) {
        pitch.values.push_back(float(0.3 * std::sin(double(j) * 0.01)));
    }
    for (uint32_t j = 0; j < kFrames; ++j) {
        speed.values.push_back(float(1.3 + 0.2 * std::sin(double(j) * 0.05)));
        position.values.push_back(float(0.2 + 0.3 * double(j) / kFrames));
    }
    // These are named variables because `constant` keeps their address until the kernels have run.
    const float key = 2.0f;
    const float grain = 0.004f;
    const float factor = 1.0f;
    const float jitter = 0.0f;

    // Three modes times sixteen flag combinations give the 48 kernels.
    for (uint32_t mode = 0; mode < 3; ++mode) {
        for (uint32_t k = 0; k < 16; ++k) {
            SCOPED_TRACE(testing::Message() << "mode " << mode << " key " << k);
            const bool oversampled = (k & kOversampled4x) != 0;
            const bool positionDriven = (k & kPositionDriven) != 0;
            SampleZoneStart trigger;
            trigger.key = 71;
            trigger.mode = mode;
            trigger.positionDriven = positionDriven;
            // The tested voice takes the file and rate its flags ask for. The plain one reads the
            // mono file, and for an oversampled key it is started at 192000, so that one of its
            // frames covers the same stretch of the file as one sub-frame.
            StartedVoice tested(k & kStereo ? stereoData : monoData, trigger, oversampled);
            StartedVoice plain(monoData, trigger, false, oversampled ? 4 * kRate : kRate);

            SampleKernelInputs in;
            in.keyPitch = constant(key);
            in.speedOrPosition = positionDriven ? position.signal() : speed.signal();
            in.grainSize = constant(grain);
            in.grainFactor = constant(factor);
            in.grainJitter = constant(jitter);
            SampleKernelInputs plainIn = in;
            // Declared outside the branch because plainIn points into it until the plain kernel
            // has run.
            std::vector<float> expandedSpeed;
            if (oversampled) {
                // The tested kernel steps four values per control frame and finds its sub-frames'
                // pitches in between; the plain kernel, which runs four times as many frames,
                // reads the same values one by one.
                in.pitchOffset = {pitch.values.data(), 4};
                plainIn.pitchOffset = pitch.signal();
                for (float v : (positionDriven ? position : speed).values) {
                    // Speed and position have one value per control frame, so each is repeated
                    // four times to hold over the four plain frames that match it.
                    expandedSpeed.insert(expandedSpeed.end(), 4, v);
                }
                plainIn.speedOrPosition = {expandedSpeed.data(), 1};
            } else {
                // Without oversampling both kernels read the first of the four pitch values of a
                // control frame, at index 4 * j.
                in.pitchOffset = {pitch.values.data(), 4};
                plainIn.pitchOffset = {pitch.values.data(), 4};
            }

            const uint32_t frames = oversampled ? 4 * kFrames : kFrames;
            std::vector<float> expected(2 * frames, 0.0f);
            std::vector<float> actual(2 * frames, 0.0f);
            for (uint32_t i = 0; i < 2 * frames; ++i) {
                // An accumulating kernel starts from a pattern running from 0 to 1.5 that must
                // still be in the result. The others start from 99, far outside the signal, so a
                // sample left unwritten or added to would fail the comparison.
                actual[i] = k & kAccumulate ? 0.25f * float(i % 7) : 99.0f;
            }
            const std::vector<float> before = actual;
            float plainPosition = -1;
            float testedPosition = -1;
            // The position flag stays in the plain key because it changes what the speedOrPosition
            // input means; the other flags are what the test compares.
            const uint32_t plainKey = positionDriven ? uint32_t(kPositionDriven) : 0u;
            SamplePlayerVoice::kernelFor(mode, plainKey)(plain.voice, &plain.voice.sample, 0, frames, expected.data(),
                                                         &plainPosition, plainIn);
            // The range is counted in control frames. An oversampled kernel therefore gets 256
            // here and fills 1024 output frames, while the plain call above was given all 1024.
            SamplePlayerVoice::kernelFor(mode, k)(tested.voice, &tested.voice.sample, 0, kFrames, actual.data(),
                                                  &testedPosition, in);
            float peak = 0;
            for (uint32_t i = 0; i < 2 * frames; ++i) {
                const float want = expected[i] + (k & kAccumulate ? before[i] : 0.0f);
                ASSERT_NEAR(actual[i], want, 1e-6f) << "sample " << i;
                peak = std::max(peak, std::abs(expected[i]));
            }
            // Two silent outputs would also agree, so the expected signal must be clearly audible.
            EXPECT_GT(peak, 0.05f);
            EXPECT_FLOAT_EQ(testedPosition, plainPosition);
        }
    }
    monoData->decrementRefCount();
    stereoData->decrementRefCount();
}

// The kernels' rules frame by frame, written from the rules alone over the
// file's own samples and the shared filter table: for repitch the step from
// speed and pitch, the windowed-sinc fetch (row and taps from the step), the
// two-head blend, the heads' advance, the loop test and wrap, the end of the
// sample and the release fade; for the grain families the virtual position,
// the grain blends and the grain (or grid pair) starts. It starts from a
// started voice's state.
struct KernelReference {
    // The voice's fields the rules read and write (the voice is no value).
    struct State {
        // Takes a snapshot, so it has to be built after the voice is started and before its first
        // kernel call. Afterwards the reference and the voice advance separately and can be
        // compared.
        explicit State(const SamplePlayerVoice& voice)
            : currentHead(voice.currentHead), start(voice.start), reverseStart(voice.reverseStart),
              stopPoint(voice.stopPoint), loopStart(voice.loopStart), loopEnd(voice.loopEnd),
              crossfadeLength(voice.crossfadeLength), loopMode(voice.loopMode), reverse(voice.reverse),
              loopEntered(voice.loopEntered), sampleRate(voice.sampleRate), oneShot(voice.oneShot),
              reportedPosition(voice.reportedPosition), speed(voice.speed), lastPitch(voice.lastPitch),
              cachedPitchRatio(voice.cachedPitchRatio), keytrack(voice.keytrack), amplitude(voice.amplitude),
              fadeOutRate(voice.fadeOutRate), crossfadeRemaining(voice.crossfadeRemaining),
              fadeInTarget(voice.fadeInTarget), fadeInRate(voice.fadeInRate), crossfadeRate(voice.crossfadeRate),
              fadingIn(voice.fadingIn), releasing(voice.releasing), passDirection(voice.passDirection),
              readIncrement(voice.readIncrement), grainPhaseIncrement(voice.grainPhaseIncrement),
              processingRate(voice.processingRate), rateRatio64(voice.rateRatio64), sampleRate64(voice.sampleRate64),
              rateRatio(voice.rateRatio), noteKey(voice.noteKey), gridSpacing(voice.gridSpacing)
        {
            std::copy(std::begin(voice.heads), std::end(voice.heads), heads);
        }
        SamplePlayHead heads[4];
        uint32_t currentHead;
        int64_t start, reverseStart, stopPoint, loopStart, loopEnd, crossfadeLength;
        int32_t loopMode;
        uint8_t reverse, loopEntered;
        float sampleRate;
        int32_t oneShot;
        int64_t reportedPosition;
        double speed;
        float lastPitch;
        double cachedPitchRatio;
        float keytrack, amplitude, fadeOutRate, crossfadeRemaining, fadeInTarget, fadeInRate, crossfadeRate;
        uint8_t fadingIn, releasing, passDirection;
        int64_t readIncrement;
        float grainPhaseIncrement, processingRate;
        double rateRatio64, sampleRate64;
        float rateRatio;
        int32_t noteKey;
        float gridSpacing;
        // Not taken from the voice. The test must set it after construction, as the pitch step is
        // a multiple of it and would otherwise be 0 throughout.
        int64_t baseIncrement = 0;
    };

    KernelReference(const SamplePlayerVoice& voice, std::vector<float> samples)
        : v(voice), samples(std::move(samples))
    {
    }

    // Picks the filter row from the step's size in 32.32 fixed point. The top set bit of the whole
    // part gives the octave o, and the four bits below it give the sixteenth. A step of 3.0 has o
    // = 1 and bits 1000, so the row is 16 + 8 = 24.
    static uint32_t row(uint64_t m)
    {
        const uint64_t whole = m >> 32;
        // Steps below one frame share row 0. The test also keeps 0 away from __builtin_clzll,
        // whose result is undefined for it.
        if (whole == 0) {
            return 0;
        }
        uint32_t o = 63 - uint32_t(__builtin_clzll(whole));
        if (o > 3) {
            return 64;
        }
        return 16 * o + uint32_t((m >> (28 + o)) & 15);
    }
    static uint32_t taps(uint32_t r) { return r == 0 ? 16 : r <= 2 ? 32 : 64; }

    // Reads the file around a head with n filter taps, half at or before the position and half
    // after it. With 16 taps at position 100.5 the taps cover frames 93 to 108. The step m does
    // not move the head here; it selects the row and with it the number of taps.
    double headValue(const SamplePlayHead& head, uint64_t m) const
    {
        const uint32_t r = row(m);
        const int64_t n = taps(r);
        const int64_t first = (head.position >> 32) - n / 2 + 1;
        // The top ten bits of the fraction choose one of 1024 phases, so a fraction of 0.5 gives
        // phase 512.
        const uint32_t phase = uint32_t(uint64_t(head.position) & 0xFFFFFFFFu) >> 22;
        // A phase takes 64 coefficients in the table even when its row uses 16 or 32 taps, so the
        // stride is fixed.
        const float* c = engine::SharedConstants::sincTable() + (std::size_t(r) * 1024 + phase) * 64;
        double sum = 0;
        for (int64_t k = 0; k < n; ++k) {
            const int64_t at = first + k;
            // Frames before the start or after the end of the file count as silence, which lets a
            // head stand at 0 or run past the end.
            const double x = at >= 0 && at < int64_t(samples.size()) ? samples[std::size_t(at)] : 0.0;
            sum += x * double(c[k]);
        }
        return sum;
    }

    // Tells whether the head has reached the point where the loop must wrap. It also records that
    // the head has been inside the loop, so it has to run once per frame, after the heads have
    // moved.
    bool shouldWrap(uint32_t index, bool negative)
    {
        if (v.loopMode == 0) {
            return false;
        }
        const SamplePlayHead& head = v.heads[index];
        // Kept from before this frame: the previous position may trigger a wrap only if the loop
        // had already been entered by then.
        const bool was = v.loopEntered != 0;
        if (v.loopStart <= head.position && head.position < v.loopEnd) {
            v.loopEntered = 1;
        }
        // A backward head at negative speed moves up the file again, hence the comparison of the
        // two flags.
        const bool up = (head.backwards != 0) == negative;
        // The wrap comes early by the crossfade, so that the blend can finish near the loop's
        // edge. For a loop from 100 to 200 with a crossfade of 10 it is due at 190 going up and
        // below 110 going down. Going up, the lead is capped at loopStart, since the new head
        // cannot start before frame 0.
        const int64_t threshold =
            up ? v.loopEnd - std::min(v.loopStart, v.crossfadeLength) : v.loopStart + v.crossfadeLength;
        const auto reached = [&](int64_t p) { return up ? p >= threshold : p < threshold; };
        // No wrap starts while a blend is running, because the second head is still sounding. The
        // comparison with exactly 0 relies on the blend being set to 0 when it runs out.
        return v.crossfadeRemaining == 0.0f &&
               ((was && reached(head.previousPosition)) || (v.loopEntered && reached(head.position)));
    }

    // Starts the other of heads 0 and 1 at the far side of the loop, or at the same side for a
    // ping-pong turn, and makes it current. The old head is left as it is, to be faded out.
    void wrap(int64_t h)
    {
        const uint32_t c = v.currentHead;
        const uint32_t n = c ^ 1;
        const bool negative = h < 0;
        const int64_t x = v.crossfadeLength;
        const int64_t length = v.loopEnd - v.loopStart;
        // How far the head is past the loop edge in its direction of travel, negative while the
        // edge is still ahead. Adding the crossfade turns it into the overshoot past the wrap
        // point: at 190.5 in a loop to 200 with a crossfade of 10 it is -9.5 + 10 = 0.5.
        int64_t d = (v.passDirection != 0) == negative ? v.heads[c].position - v.loopEnd
                                                        : v.loopStart - v.heads[c].position;
        d += x;
        // The double remainder brings a negative overshoot, or one longer than the loop, into the
        // range from 0 up to the loop length. An empty loop gives 0 and avoids a division by zero.
        const int64_t offset = length > 0 ? ((d % length) + length) % length : 0;
        // In ping-pong mode the pass that ends here decides: after a forward pass the next one
        // runs the other way, after a backward pass it runs forward again.
        const bool turn = v.loopMode == 2 && v.passDirection == 0;
        SamplePlayHead& head = v.heads[n];
        // Playing downwards next, the new head enters from the loop's end; playing upwards, from
        // its start. In both cases it begins a crossfade outside the edge and the overshoot inside
        // that. With a loop start of 100, a crossfade of 10 and an overshoot of 0.5 it starts at
        // 90.5.
        if (negative != turn) {
            head.position = v.loopEnd - offset + x;
            head.backwards = negative ? 0 : 1;
        } else {
            head.position = std::max<int64_t>(0, v.loopStart - x + offset);
            head.backwards = negative ? 1 : 0;
        }
        head.previousPosition = head.position;
        head.gain = 1.0f;
        v.passDirection = head.backwards;
        v.currentHead = n;
        // The blend is measured in frames travelled, not in output frames. This frame's step is
        // taken off at once, so a crossfade of 10 and a step of 1 leave 0.9. Without a crossfade
        // the rate is 1: a step of one frame ends the blend here, and a step of 0.7 leaves 0.3.
        v.crossfadeRate = x > 0 ? float(kOne / double(x)) : 1.0f;
        v.crossfadeRemaining = 1.0f - float(double(std::abs(h)) / kOne) * v.crossfadeRate;
        if (!(v.crossfadeRemaining > 0.0f)) {
            v.crossfadeRemaining = 0.0f;
        }
    }

    // Moves the amplitude by t frames of travel, so fades follow the distance played. A release
    // takes precedence over a fade-in that is still running. fadeOutRate is added and must
    // therefore be negative, and the result stops at 0.
    void envelope(float t)
    {
        if (v.releasing) {
            v.amplitude = std::max(0.0f, v.amplitude + v.fadeOutRate * t);
        } else if (v.fadingIn) {
            v.amplitude += v.fadeInRate * t;
            if (v.amplitude >= v.fadeInTarget) {
                v.amplitude = v.fadeInTarget;
                v.fadingIn = 0;
            }
        }
    }

    // One mono frame (both channels equal) of the free-running kernel.
    double frame(float pitchOffset, float keyPitch, float speedIn)
    {
        // The fused multiply-add rounds once, which can give another last bit than a separate
        // multiply and add. The pitch ratio is recomputed when this value changes, as exp2f is not
        // needed for a steady pitch.
        const float e = std::fma(keyPitch, v.keytrack, pitchOffset);
        if (e != v.lastPitch) {
            v.cachedPitchRatio = double(std::exp2f(e / 12.0f));
            v.lastPitch = e;
        }
        v.speed = double(speedIn);
        // The signed step of this frame: speed times pitch ratio times base step, cut towards
        // zero. The positions are compared for equality at the end, so the order and width of
        // these products matter.
        const auto h = int64_t(v.speed * (v.cachedPitchRatio * double(v.baseIncrement)));
        const auto m = uint64_t(std::abs(h));
        const uint32_t c = v.currentHead;
        const double a = headValue(v.heads[c], m) * double(v.heads[c].gain);
        double out = a;
        if (v.crossfadeRemaining != 0.0f) {
            const double x = v.crossfadeRemaining;
            // The remaining blend is shaped by a smoothstep and is the weight of the outgoing
            // head: at 1 that head sounds alone, at 0.9 it has 0.972, at 0 the current head sounds
            // alone.
            const double smooth = x * x * (3 - 2 * x);
            out = a - smooth * (a - headValue(v.heads[c ^ 1], m) * double(v.heads[c ^ 1].gain));
        }
        out *= double(v.amplitude);
        // Both heads move, since the outgoing one must keep playing during the blend. Negative
        // speed is held at the zone's start as long as the loop has not been entered; for a
        // reversed zone that start is reverseStart, approached from below.
        for (uint32_t k = 0; k < 2; ++k) {
            SamplePlayHead& head = v.heads[k];
            head.previousPosition = head.position;
            head.position += head.backwards ? -h : h;
            if (v.speed < 0 && !v.loopEntered) {
                head.position = v.reverse ? std::min(head.position, v.reverseStart) : std::max(head.position, v.start);
            }
        }
        // During a blend the position reported is that of the outgoing head.
        v.reportedPosition = v.crossfadeRemaining != 0.0f ? v.heads[c ^ 1].position : v.heads[c].position;
        if (v.oneShot == 1 && v.speed < 0 && !v.loopEntered &&
            (v.reverse ? v.reportedPosition >= v.reverseStart : v.reportedPosition <= v.start)) {
            v.releasing = 1;
        }
        // The end of the sample is tested on the current head and counts only without a loop. It
        // sets the release before the envelope runs, so the fade begins with this frame's own
        // step.
        if (v.loopMode == 0 && (v.reverse ? v.heads[c].position < v.stopPoint : v.heads[c].position >= v.stopPoint)) {
            v.releasing = 1;
        }
        // A frame that wraps has already taken its step off the new blend, so the blend is
        // shortened here only when no wrap happened.
        if (shouldWrap(c, h < 0)) {
            wrap(h);
        } else if (v.crossfadeRemaining > 0.0f) {
            v.crossfadeRemaining -= float(double(m) / kOne) * v.crossfadeRate;
            if (!(v.crossfadeRemaining > 0.0f)) {
                v.crossfadeRemaining = 0.0f;
            }
        }
        // Runs after the output was scaled, so a change of amplitude is heard from the next frame
        // on.
        envelope(float(double(m) / kOne));
        return out;
    }

    // One frame of the position-driven kernel: head 0 at the position alone.
    double positionFrame(float pitchOffset, float keyPitch, float position)
    {
        const float e = std::fma(keyPitch, v.keytrack, pitchOffset);
        if (e != v.lastPitch) {
            v.cachedPitchRatio = double(std::exp2f(e / 12.0f));
            v.lastPitch = e;
        }
        // An input of 0 is the zone's start and 1 its reverseStart.
        const int64_t p = v.start + int64_t(double(position) * double(v.reverseStart - v.start));
        // The jump since the previous frame stands in for the step: it chooses the filter row and
        // drives the envelope. A jump of two frames reads with row 16, and a position at rest does
        // not fade. It has to be taken before reportedPosition is overwritten.
        const int64_t delta = p - v.reportedPosition;
        v.reportedPosition = p;
        v.heads[0].position = v.heads[0].previousPosition = p;
        const auto m = uint64_t(std::abs(delta));
        const double out = headValue(v.heads[0], m) * double(v.heads[0].gain) * double(v.amplitude);
        envelope(float(double(m) / kOne));
        return out;
    }

    // The virtual play position of the grain families: a step at the speed,
    // kept in its loop or at its start, or the position input's point.
    void stepVirtual(float input, bool positionDriven, bool granular = true)
    {
        if (positionDriven) {
            const int64_t p = v.start + int64_t(double(input) * double(v.reverseStart - v.start));
            // The difference needs the old reportedPosition, so it is taken first. For grains it
            // is 0, so a new grain is placed as though the position stood still.
            v.readIncrement = granular ? 0 : p - v.reportedPosition;
            v.reportedPosition = p;
            return;
        }
        v.speed = double(input);
        // The direction is folded into the sign: at positive speed the position moves up when the
        // two flags agree and down when they differ. Pitch has no part in it, which lets the grain
        // families change pitch without changing the pace.
        const int64_t u =
            int64_t(kOne * v.rateRatio64 * ((v.passDirection != 0) == (v.reverse != 0) ? v.speed : -v.speed));
        v.readIncrement = u;
        v.reportedPosition += u;
        if (v.loopMode != 0) {
            if (v.loopStart <= v.reportedPosition && v.reportedPosition < v.loopEnd) {
                v.loopEntered = 1;
            }
            if (v.loopEntered) {
                // Going up, the loop end itself already counts as past; going down, the loop start
                // is still inside.
                const bool past = u >= 0 ? v.reportedPosition >= v.loopEnd : v.reportedPosition < v.loopStart;
                // A ping-pong turn flips the direction and leaves the position beyond the edge,
                // from where the next step leads back. A forward loop moves it by one loop length
                // and keeps the overshoot: with a loop from 96 to 384, position 385 becomes 97.
                if (past && v.loopMode == 2) {
                    v.passDirection ^= 1;
                } else if (past) {
                    v.reportedPosition += u >= 0 ? v.loopStart - v.loopEnd : v.loopEnd - v.loopStart;
                }
                return;
            }
        } else {
            if (v.reverse ? v.reportedPosition < v.stopPoint : v.reportedPosition >= v.stopPoint) {
                v.releasing = 1;
            }
            if (v.loopEntered) {
                return;
            }
        }
        // Movement in the zone's own direction cannot cross its start, so only movement against it
        // goes on to the hold below.
        if (v.reverse ? u < 0 : u >= 0) {
            return;
        }
        if (v.reverse) {
            // The release is decided before the clamp, because afterwards the position can no
            // longer be beyond the start.
            v.releasing |= uint8_t(v.oneShot == 1 && v.reportedPosition > v.reverseStart);
            v.reportedPosition = std::min(v.reportedPosition, v.reverseStart);
        } else {
            v.releasing |= uint8_t(v.oneShot == 1 && v.reportedPosition < v.start);
            v.reportedPosition = std::max(v.reportedPosition, v.start);
        }
    }

    // One mono frame of the granular kernel without jitter: two grains at
    // the pitch's rate, blended by the grain phase, a new grain each period
    // reaching the virtual position as it ends.
    double granularFrame(float pitchOffset, float keyPitch, float speedOrPosition, float grainSize,
                         bool positionDriven)
    {
        const float e = std::fma(keyPitch, v.keytrack, pitchOffset);
        if (e != v.lastPitch) {
            // This family computes the ratio with the double exp2, the other two with exp2f. The
            // difference in the last bits reaches the integer step, so the two forms cannot be
            // swapped freely.
            v.cachedPitchRatio = std::exp2(double(e) / 12.0);
            v.lastPitch = e;
        }
        // Speed is missing from this step: a grain plays at the pitch's rate, and the speed acts
        // through where new grains start.
        const auto h = int64_t(v.cachedPitchRatio * double(v.baseIncrement));
        const auto m = uint64_t(std::abs(h));
        const float d = v.crossfadeRemaining;
        // Here crossfadeRemaining is a phase that grows from 0 to 1 over a grain. The curve runs
        // from 0 to 1 and gives 0.7071 halfway, and the falling curve mirrors it, so two equal
        // grains add up to 1.4142 in the middle.
        const float rise = 1.8284f * d - 0.8284f * d * d;
        const float fall = 1.8284f * (1.0f - d) - 0.8284f * (1.0f - d) * (1.0f - d);
        const uint32_t c = v.currentHead;
        const uint32_t o = c ^ 1;
        const double out = (headValue(v.heads[o], m) * double(fall) * double(v.heads[o].gain) +
                            headValue(v.heads[c], m) * double(rise) * double(v.heads[c].gain)) *
                           double(v.amplitude);
        for (uint32_t k = 0; k < 2; ++k) {
            v.heads[k].previousPosition = v.heads[k].position;
            v.heads[k].position += h;
        }
        // Comes before the phase test, since a new grain is placed from this frame's position and
        // increment.
        stepVirtual(speedOrPosition, positionDriven);
        v.crossfadeRemaining += v.grainPhaseIncrement;
        if (v.crossfadeRemaining >= 1.0f) {
            // The grain period in output frames, at least one: 0.003 seconds at 48000 gives 144.
            const double n = std::max(1.0, double(grainSize) * double(v.processingRate));
            // Starts the grain so that it meets the virtual position when its period ends. At
            // position 1000 with 144 frames, a pitch step of 2 and a virtual step of 1, the lead
            // is 144 and the grain starts at 856; after 144 frames both stand at 1144. A start
            // before the file is moved to 0.
            const auto lead = int64_t(n * (double(h) - double(v.readIncrement)));
            const int64_t p = std::max<int64_t>(0, v.reportedPosition - lead);
            // The new grain reuses the head that has just faded out. The other head, now at full
            // weight, becomes the fading one, so the blend goes on without a jump.
            v.heads[o].position = v.heads[o].previousPosition = p;
            v.heads[o].gain = 1.0f;
            v.currentHead = o;
            v.grainPhaseIncrement = float(1.0 / n);
            // Subtracting 1 instead of clearing keeps the part of a frame by which the phase ran
            // over.
            v.crossfadeRemaining -= 1.0f;
        }
        envelope(float(double(m) / kOne));
        return out;
    }

    // One mono frame of the pitch-synchronous kernel: a fading and a rising
    // pair of heads, each pair the two grid points around the virtual
    // position weighted by its distance, a new pair every note period.
    double pitchSynchronousFrame(float pitchOffset, float keyPitch, float speedOrPosition, float grainFactor,
                                 bool positionDriven)
    {
        const float e = std::fma(keyPitch, v.keytrack, pitchOffset);
        if (e != v.lastPitch) {
            v.cachedPitchRatio = double(std::exp2f(e / 12.0f));
            v.lastPitch = e;
        }
        const double base = double(v.baseIncrement);
        // Heads 0 and 2 are the fading pair, 1 and 3 the rising one. A pair shares one step, taken
        // from the rate of its lower-numbered head.
        const auto i0 = int64_t(v.cachedPitchRatio * base * double(v.heads[0].rate));
        const auto i1 = int64_t(v.cachedPitchRatio * base * double(v.heads[1].rate));
        const auto m0 = uint64_t(std::abs(i0));
        const auto m1 = uint64_t(std::abs(i1));
        const double x = v.crossfadeRemaining;
        const double smooth = x * x * (3 - 2 * x);
        const double fading = headValue(v.heads[0], m0) * double(v.heads[0].gain) +
                              headValue(v.heads[2], m0) * double(v.heads[2].gain);
        const double rising = headValue(v.heads[1], m1) * double(v.heads[1].gain) +
                              headValue(v.heads[3], m1) * double(v.heads[3].gain);
        const double out = (fading + smooth * (rising - fading)) * double(v.amplitude);
        for (uint32_t k = 0; k < 4; ++k) {
            v.heads[k].previousPosition = v.heads[k].position;
            v.heads[k].position += (k & 1) ? i1 : i0;
        }
        stepVirtual(speedOrPosition, positionDriven, false);
        v.crossfadeRemaining += v.grainPhaseIncrement;
        if (v.crossfadeRemaining >= 1.0f) {
            // The length of one period of the note in file frames. At key 69 the exponent is 5.75
            // - 5.75 = 0, so the note is 440 Hz and the period at 48000 is 109.09 frames. The
            // limits of 2 and 8000 bound extreme notes.
            const float period = std::max(
                std::min(v.sampleRate / (440.0f * std::exp2f((float(v.noteKey) + e) / 12.0f - 5.75f)), 8000.0f),
                2.0f);
            v.grainPhaseIncrement = v.rateRatio / period;
            const float phi = v.crossfadeRemaining - 1.0f;
            v.crossfadeRemaining = phi;
            // The rising pair becomes the fading pair. This must happen before heads 1 and 3 are
            // overwritten below, and as the phase restarts near 0 the same pair keeps nearly its
            // full weight.
            v.heads[0].position = v.heads[0].previousPosition = v.heads[1].position;
            v.heads[0].rate = v.heads[1].rate;
            v.heads[0].gain = v.heads[1].gain;
            v.heads[2].position = v.heads[2].previousPosition = v.heads[3].position;
            v.heads[2].gain = v.heads[3].gain;
            const auto k = int64_t(double(grainFactor) * v.cachedPitchRatio * base);
            // The constant equals 2 / 2^32, which turns the fixed-point step k into frames and
            // doubles it. The grain factor cancels out, so the grid is two periods wide, scaled by
            // pitch: 218.18 frames for a 440 Hz note at ratio 1. The factor must not be 0 here.
            const float spacing = period * 4.656612873077393e-10f * float(k) / (grainFactor * v.rateRatio);
            const double a = double(v.reportedPosition) / kOne / double(spacing);
            // The distance of the virtual position from the grid point below it, in grid widths.
            // It sets the weights of the two heads: at position 300 on a grid of 200 it is 0.5,
            // and frames 200 and 400 are played at half gain each.
            const auto frac = float(a - std::floor(a));
            const int64_t grid = v.reportedPosition - int64_t(kOne * double(frac * spacing));
            // The period ended phi / increment frames ago, a fraction of a frame, so the pair is
            // moved on by that much of its own step.
            const int64_t first = grid + int64_t(double(k) * (double(phi) / double(v.grainPhaseIncrement)));
            v.heads[1].position = v.heads[1].previousPosition = std::max<int64_t>(0, first);
            v.heads[1].rate = grainFactor;
            v.heads[1].gain = 1.0f - frac;
            v.heads[3].position = v.heads[3].previousPosition =
                std::max<int64_t>(0, first + int64_t(kOne * double(spacing)));
            v.heads[3].gain = frac;
        }
        // The fade follows the base step alone, so here neither pitch, speed nor a resting
        // position changes its length.
        envelope(float(double(std::abs(v.baseIncrement)) / kOne));
        return out;
    }

    State v;
    std::vector<float> samples;
};

// The plain kernels of the repitch family against the reference over loops
// forward and ping-pong with crossfades, an unlooped end with its release, a
// backward start and position-driven playback. With the table of keys above
// (every key equals its family's plain kernel) every repitch key meets the
// rules.
TEST_F(SamplePlayerVoiceTest, TheRepitchKernelFollowsTheRulesFrameByFrame)
{
    constexpr double kSeconds = 0.05;
    sampler_test::OpenedSample file(wave("shape.wav", 1, kSeconds, twoTones));
    const std::vector<float> samples = twoToneSamples(kSeconds);
    struct Case {
        const char* name;
        int32_t loopMode;
        double loopStart, loopEnd, crossfade, sampleEnd;
        float speed;
        bool positionDriven;
        double startOffset;
        bool releases;
    };
    // Times are in seconds, so the loops begin at frame 96. The last flag says whether the voice
    // must be releasing by the end; it is expected only where the sample end, at frame 288, is
    // passed without a loop.
    const Case cases[] = {
        {"forward loop, crossfade", 1, 0.002, 0.004, 0.25, kSeconds, 1.3f, false, 0.0, false},
        {"forward loop, no crossfade", 1, 0.002, 0.003, 0.0, kSeconds, 0.7f, false, 0.0, false},
        {"ping-pong loop", 2, 0.002, 0.004, 0.25, kSeconds, 1.9f, false, 0.0, false},
        {"no loop: the end releases", 0, 0.0, kSeconds, 0.0, 0.006, 1.6f, false, 0.0, true},
        {"backward, held at the start", 0, 0.0, kSeconds, 0.0, kSeconds, -1.2f, false, 0.005, false},
        {"position-driven", 0, 0.0, kSeconds, 0.0, kSeconds, 0.0f, true, 0.0, false},
    };
    constexpr uint32_t kFrames = 1024;
    std::vector<float> pitch(kFrames * 4);
    std::vector<float> speed(kFrames);
    std::vector<float> position(kFrames);
    for (uint32_t j = 0; j < kFrames * 4; ++j) {
        pitch[j] = float(0.3 * std::sin(double(j) * 0.003));
    }
    const float key = 2.0f;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (uint32_t j = 0; j < kFrames; ++j) {
            // The speed swings by 20 percent, so step and filter row keep changing, yet it keeps
            // the sign the case asks for.
            speed[j] = c.speed * float(1.0 + 0.2 * std::sin(double(j) * 0.02));
            position[j] = float(0.3 + 0.2 * std::sin(double(j) * 0.01));
        }
        core::SingleSampleResourceData* data = sampler_test::makeData(file.handle, c.sampleEnd);
        data->loopMode = c.loopMode;
        data->loopStart = c.loopStart;
        data->loopEnd = c.loopEnd;
        data->loopCrossfadeLength = c.crossfade;
        SampleZoneStart trigger;
        trigger.key = 71;
        trigger.positionDriven = c.positionDriven;
        trigger.startOffset = c.startOffset;
        StartedVoice started(data, trigger);
        KernelReference reference(started.voice, samples);
        // The step of one output frame before the per-frame pitch is applied: the rate ratio times
        // the zone's fixed transposition, where 12 semitones would double it. It is cut to an
        // integer because the steps are built from that integer.
        reference.v.baseIncrement = int64_t(started.voice.rateRatio64 * kOne *
                                            std::exp2(double(started.voice.pitchSemitones) / 12.0));

        SampleKernelInputs in;
        in.keyPitch = constant(key);
        in.pitchOffset = {pitch.data(), 4};
        in.speedOrPosition = {c.positionDriven ? position.data() : speed.data(), 1};
        std::vector<float> out(2 * kFrames, 99.0f);
        float reported = -1;
        // In blocks of 256, as the processor calls it.
        for (uint32_t b = 0; b < kFrames; b += 256) {
            SamplePlayerVoice::kernelFor(Repitch, c.positionDriven ? uint32_t(kPositionDriven) : 0u)(
                started.voice, &started.voice.sample, b, b + 256, out.data(), &reported, in);
        }
        bool wrapped = false;
        bool released = false;
        float peak = 0;
        for (uint32_t i = 0; i < kFrames; ++i) {
            // The reference advances by one frame per call, so it is called once for each output
            // frame and in order.
            const double want = c.positionDriven ? reference.positionFrame(pitch[4 * i], key, position[i])
                                                 : reference.frame(pitch[4 * i], key, speed[i]);
            ASSERT_NEAR(out[2 * i], want, 1e-6) << "frame " << i;
            ASSERT_EQ(out[2 * i + 1], out[2 * i]) << "frame " << i;
            // Collected over all frames, since a second wrap makes head 0 current again and the
            // final state alone would not show it.
            wrapped |= reference.v.currentHead != 0;
            released |= reference.v.releasing != 0;
            peak = std::max(peak, std::abs(out[2 * i]));
        }
        EXPECT_EQ(started.voice.reportedPosition, reference.v.reportedPosition);
        // The kernel reports seconds: the position in file frames divided by the file's rate.
        EXPECT_FLOAT_EQ(reported, float(double(reference.v.reportedPosition) / kOne) / reference.v.sampleRate);
        EXPECT_GT(peak, 0.05f);
        // Each case reaches what it is there for.
        EXPECT_EQ(wrapped, c.loopMode != 0);
        EXPECT_EQ(released, c.releases);
        if (c.speed < 0) {
            EXPECT_EQ(reference.v.reportedPosition, reference.v.start) << "held at the start";
        }
        data->decrementRefCount();
    }
}

// The plain kernels of both grain families against the reference: grains
// at the pitch's rate (granular) or pairs a note period apart on a grid
// (pitch-synchronous) while the virtual position moves at the speed, through
// a forward and a ping-pong loop, to an unlooped end, and position-driven.
TEST_F(SamplePlayerVoiceTest, TheGrainKernelsFollowTheRulesFrameByFrame)
{
    constexpr double kSeconds = 0.05;
    sampler_test::OpenedSample file(wave("grains.wav", 1, kSeconds, twoTones));
    const std::vector<float> samples = twoToneSamples(kSeconds);
    struct Case {
        const char* name;
        int32_t loopMode;
        double loopEnd, sampleEnd;
        float speed;
        bool positionDriven;
        bool releases;
    };
    const Case cases[] = {
        {"forward loop", 1, 0.008, kSeconds, 1.7f, false, false},
        {"ping-pong loop", 2, 0.008, kSeconds, 2.3f, false, false},
        {"no loop: the end releases", 0, kSeconds, 0.012, 1.4f, false, true},
        {"position-driven", 0, kSeconds, kSeconds, 0.0f, true, false},
    };
    constexpr uint32_t kFrames = 1024;
    std::vector<float> pitch(kFrames * 4);
    std::vector<float> control(kFrames);
    for (uint32_t j = 0; j < kFrames * 4; ++j) {
        pitch[j] = float(0.3 * std::sin(double(j) * 0.003));
    }
    const float key = 2.0f;
    // 0.003 seconds are 144 frames, so several grains start within the 1024 frames.
    const float grain = 0.003f;
    // The reference has no rule for jitter, so it must stay 0 for the two to agree.
    const float jitter = 0.0f;
    const float factor = 1.3f;
    for (uint32_t mode : {uint32_t(Granular), uint32_t(PitchSynchronous)}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "mode " << mode << ": " << c.name);
            for (uint32_t j = 0; j < kFrames; ++j) {
                // One buffer serves both kinds of case, as the kernel reads speed and position
                // through the same input.
                control[j] = c.positionDriven ? float(0.3 + 0.2 * std::sin(double(j) * 0.01))
                                              : c.speed * float(1.0 + 0.2 * std::sin(double(j) * 0.02));
            }
            core::SingleSampleResourceData* data = sampler_test::makeData(file.handle, c.sampleEnd);
            data->loopMode = c.loopMode;
            data->loopStart = 0.002;
            data->loopEnd = c.loopEnd;
            SampleZoneStart trigger;
            trigger.key = 71;
            trigger.mode = mode;
            trigger.positionDriven = c.positionDriven;
            StartedVoice started(data, trigger);
            KernelReference reference(started.voice, samples);
            reference.v.baseIncrement = int64_t(started.voice.rateRatio64 * kOne *
                                                std::exp2(double(started.voice.pitchSemitones) / 12.0));

            SampleKernelInputs in;
            in.keyPitch = constant(key);
            in.pitchOffset = {pitch.data(), 4};
            in.speedOrPosition = {control.data(), 1};
            in.grainSize = constant(grain);
            in.grainJitter = constant(jitter);
            in.grainFactor = constant(factor);
            std::vector<float> out(2 * kFrames, 99.0f);
            float reported = -1;
            for (uint32_t b = 0; b < kFrames; b += 256) {
                SamplePlayerVoice::kernelFor(mode, c.positionDriven ? uint32_t(kPositionDriven) : 0u)(
                    started.voice, &started.voice.sample, b, b + 256, out.data(), &reported, in);
            }
            bool turned = false;
            bool released = false;
            float peak = 0;
            for (uint32_t i = 0; i < kFrames; ++i) {
                const double want =
                    mode == Granular ? reference.granularFrame(pitch[4 * i], key, control[i], grain, c.positionDriven)
                                     : reference.pitchSynchronousFrame(pitch[4 * i], key, control[i], factor,
                                                                       c.positionDriven);
                ASSERT_NEAR(out[2 * i], want, 1e-6) << "frame " << i;
                // A ping-pong turn is the one thing in the reference's grain rules that flips this
                // flag, so it must show up in that case and in no other.
                turned |= reference.v.passDirection != 0;
                released |= reference.v.releasing != 0;
                peak = std::max(peak, std::abs(out[2 * i]));
            }
            EXPECT_EQ(started.voice.reportedPosition, reference.v.reportedPosition);
            EXPECT_GT(peak, 0.05f);
            EXPECT_EQ(turned, c.loopMode == 2);
            EXPECT_EQ(released, c.releases);
            data->decrementRefCount();
        }
    }
}

TEST_F(SamplePlayerVoiceTest, TheRootKeyGivesTheSampleBackAndAnOctaveUpDoublesItsPitch)
{
    sampler_test::OpenedSample file(wave("sine.wav", 1, 1.0, sine440));
    core::SingleSampleResourceData* data = sampler_test::makeData(file.handle, 1.0);
    const float one = 1.0f;
    const float zero = 0.0f;
    SampleKernelInputs in;
    in.pitchOffset = constant(zero);
    in.keyPitch = constant(zero);
    in.speedOrPosition = constant(one);

    SampleZoneStart trigger;
    trigger.key = 69;
    StartedVoice root(data, trigger);
    std::vector<float> out(2 * 4096);
    EXPECT_TRUE(root.voice.render(false, 0, 4096, out.data(), nullptr, in, false));
    double signal = 0;
    double noise = 0;
    for (int64_t i = 0; i < 4096; ++i) {
        const double want = sine440(0, i);
        signal += want * want;
        noise += (double(out[2 * i]) - want) * (double(out[2 * i]) - want);
        ASSERT_EQ(out[2 * i], out[2 * i + 1]);
    }
    // 120 dB means that the error has less than a millionth of a millionth of the sine's power. An
    // exact match gives no noise and an infinite ratio, which passes too.
    EXPECT_GT(10 * std::log10(signal / noise), 120.0);

    trigger.key = 81;
    StartedVoice octave(data, trigger);
    EXPECT_TRUE(octave.voice.render(false, 0, 4096, out.data(), nullptr, in, false));
    // Twelve keys up, the tone lies at 880 Hz with its full amplitude of 0.5, and next to nothing
    // may be left at 440 Hz.
    EXPECT_NEAR(sampler_test::toneAmplitude(out, 0, 4096, 880, kRate), 0.5, 0.01);
    EXPECT_LT(sampler_test::toneAmplitude(out, 0, 4096, 440, kRate), 0.01);
    data->decrementRefCount();
}

TEST_F(SamplePlayerVoiceTest, OversampledRunsWriteFourSubFramesAControlFrameAndReadTheirSubFramesPitch)
{
    sampler_test::OpenedSample file(wave("sine.wav", 1, 1.0, sine440));
    core::SingleSampleResourceData* data = sampler_test::makeData(file.handle, 1.0);
    SampleZoneStart trigger;
    trigger.key = 69;
    StartedVoice voice(data, trigger, true);
    // The sine stays within 0.5, so a 7 still in the buffer marks a frame the kernel did not
    // write.
    std::vector<float> out(2 * 32, 7.0f);
    // Control frame 3 stands still; the last sub-frame of frame 4 plays an
    // octave up.
    std::vector<float> speed = {1, 1, 1, 0, 1, 1};
    std::vector<float> pitch(4 * 6, 0.0f);
    pitch[4 * 4 + 3] = 12.0f;
    const float zero = 0.0f;
    SampleKernelInputs in;
    in.pitchOffset = {pitch.data(), 4};
    in.keyPitch = constant(zero);
    in.speedOrPosition = {speed.data(), 1};
    SamplePlayerVoice::kernelFor(Repitch, kOversampled4x)(voice.voice, &voice.voice.sample, 3, 5, out.data(), nullptr,
                                                         in);
    for (int i = 0; i < 32; ++i) {
        // Control frames 3 and 4 cover output frames 12 to 15 and 16 to 19; the frames around them
        // must stay untouched.
        const bool written = i >= 12 && i <= 19;
        EXPECT_EQ(out[2 * i] != 7.0f, written) << i;
    }
    EXPECT_EQ(voice.voice.lastPitch, 12.0f);
    // Frame 3 has speed 0 and adds nothing. In frame 4 three sub-frames add 0.25 each, and the
    // last, an octave up, adds 0.5: 1.25 frames in all.
    EXPECT_EQ(voice.voice.heads[0].position, int64_t(1.25 * kOne));
    data->decrementRefCount();
}

// A voice of one head placed by hand inside a loop of the sample.
struct LoopVoice : SamplePlayerVoice {
    LoopVoice(int32_t mode, double loopStartFrames, double loopEndFrames, double crossfadeFrames)
    {
        loopMode = mode;
        loopStart = int64_t(loopStartFrames * kOne);
        loopEnd = int64_t(loopEndFrames * kOne);
        crossfadeLength = int64_t(crossfadeFrames * kOne);
        start = 0;
        reverseStart = int64_t(1000 * kOne);
        stopPoint = reverseStart;
        // With a rate ratio of 1 and no pitch offset, speed 1 moves the head by exactly one frame,
        // which keeps the expected positions easy to work out.
        rateRatio = 1.0f;
        rateRatio64 = 1.0;
        sampleRate = float(kRate);
        sampleRate64 = kRate;
        heads[0].gain = 1.0f;
    }
    void run(float speedValue, uint32_t frames = 1)
    {
        const float zero = 0.0f;
        SampleKernelInputs in;
        in.pitchOffset = constant(zero);
        in.keyPitch = constant(zero);
        in.speedOrPosition = constant(speedValue);
        std::vector<float> out(2 * frames);
        // No sample is passed and the output is dropped; the tests look at heads, blend and
        // amplitude. State carries over, so calls can follow one another.
        SamplePlayerVoice::kernelFor(Repitch, 0)(*this, nullptr, 0, frames, out.data(), nullptr, in);
    }
};

TEST(SamplePlayerLoopTest, AForwardLoopWrapsKeepingItsOvershoot)
{
    LoopVoice voice(1, 100, 200, 0);
    voice.heads[0].position = int64_t(199.5 * kOne);
    // Set by hand because the first step already goes from 199.5 to 200.5: the head is not seen
    // inside the loop after a step, and without the flag no wrap would be due.
    voice.loopEntered = 1;
    voice.run(1.0f);
    EXPECT_EQ(voice.currentHead, 1u);
    EXPECT_EQ(voice.heads[1].position, int64_t(100.5 * kOne));
    EXPECT_EQ(voice.heads[1].gain, 1.0f);
    EXPECT_EQ(voice.crossfadeRemaining, 0.0f);

    // With a crossfade of 10 the wrap fires 10 before the end, the new head
    // starts 10 before the loop start plus the overshoot, and the blend lasts
    // 10 frames of travel.
    LoopVoice faded(1, 100, 200, 10);
    faded.heads[0].position = int64_t(189.5 * kOne);
    faded.loopEntered = 1;
    faded.run(1.0f);
    EXPECT_EQ(faded.currentHead, 1u);
    EXPECT_EQ(faded.heads[1].position, int64_t(90.5 * kOne));
    EXPECT_NEAR(faded.crossfadeRemaining, 0.9f, 1e-6f);
    faded.run(1.0f, 8);
    EXPECT_NEAR(faded.crossfadeRemaining, 0.1f, 1e-5f);
    faded.run(1.0f);
    // Ten subtractions of a rounded 0.1 may leave a tiny remainder, so exactly 0 is not demanded.
    EXPECT_LE(faded.crossfadeRemaining, 1e-6f);
    EXPECT_EQ(faded.heads[1].position, int64_t(99.5 * kOne));
}

TEST(SamplePlayerLoopTest, APingPongLoopTurnsAtBothEndsWithoutInvertingTheBackwardPass)
{
    LoopVoice voice(2, 100, 200, 0);
    voice.heads[0].position = int64_t(199.5 * kOne);
    voice.loopEntered = 1;
    voice.run(1.0f);
    EXPECT_EQ(voice.currentHead, 1u);
    EXPECT_EQ(voice.heads[1].backwards, 1);
    EXPECT_EQ(voice.passDirection, 1);
    EXPECT_EQ(voice.heads[1].gain, 1.0f);
    // The step reaches 200.5, half a frame past the end, and the turn mirrors it to 199.5. Going
    // down, 99 steps lead to 100.5, and the next one reaches 99.5 and is mirrored to 100.5.
    EXPECT_EQ(voice.heads[1].position, int64_t(199.5 * kOne));
    voice.run(1.0f, 99);
    EXPECT_EQ(voice.heads[1].position, int64_t(100.5 * kOne));
    voice.run(1.0f);
    EXPECT_EQ(voice.currentHead, 0u);
    EXPECT_EQ(voice.heads[0].backwards, 0);
    EXPECT_EQ(voice.passDirection, 0);
    EXPECT_EQ(voice.heads[0].gain, 1.0f);
    EXPECT_EQ(voice.heads[0].position, int64_t(100.5 * kOne));
}

TEST(SamplePlayerLoopTest, NegativeSpeedStopsAtTheStartAndReleasesAOneShot)
{
    LoopVoice voice(0, 100, 200, 0);
    voice.start = int64_t(50 * kOne);
    voice.heads[0].position = int64_t(52 * kOne);
    // Two steps reach frame 50 and the other three are held there. Without one-shot this is a
    // pause at the start, not an end.
    voice.run(-1.0f, 5);
    EXPECT_EQ(voice.heads[0].position, voice.start);
    EXPECT_EQ(voice.releasing, 0);

    LoopVoice oneShot(0, 100, 200, 0);
    oneShot.oneShot = 1;
    oneShot.start = int64_t(50 * kOne);
    oneShot.heads[0].position = int64_t(52 * kOne);
    // The first step ends at 51 and does not release; the second reaches the start and does.
    oneShot.run(-1.0f, 2);
    EXPECT_EQ(oneShot.releasing, 1);
    EXPECT_EQ(oneShot.heads[0].position, oneShot.start);
}

TEST(SamplePlayerLoopTest, PassingTheStopPointReleasesByTheStepTravelled)
{
    LoopVoice voice(0, 100, 200, 0);
    voice.stopPoint = int64_t(300 * kOne);
    voice.fadeOutRate = -0.01f;
    voice.heads[0].position = int64_t(299 * kOne);
    voice.run(2.0f);
    EXPECT_EQ(voice.releasing, 1);
    // The frame that passes the stop point, from 299 to 301, already fades by its own two frames:
    // 2 * 0.01. The ten frames after it take off another 0.2.
    EXPECT_NEAR(voice.amplitude, 1.0f - 0.02f, 1e-6f);
    voice.run(2.0f, 10);
    EXPECT_NEAR(voice.amplitude, 1.0f - 0.22f, 1e-5f);
    voice.run(0.0f, 10); // standing still does not fade
    EXPECT_NEAR(voice.amplitude, 1.0f - 0.22f, 1e-5f);
    voice.run(2.0f, 100);
    EXPECT_EQ(voice.amplitude, 0.0f);
}

TEST_F(SamplePlayerVoiceTest, GranularGrainsStartEveryGrainPeriodAndBlendWithConstantPower)
{
    sampler_test::OpenedSample file(wave("dc.wav", 1, 1.0, [](int, int64_t) { return 0.5f; }));
    core::SingleSampleResourceData* data = sampler_test::makeData(file.handle, 1.0);
    SampleZoneStart trigger;
    trigger.key = 69;
    trigger.mode = Granular;
    StartedVoice voice(data, trigger);
    const float zero = 0.0f;
    const float one = 1.0f;
    const float size = 0.1f;
    SampleKernelInputs in;
    in.pitchOffset = constant(zero);
    in.keyPitch = constant(zero);
    in.speedOrPosition = constant(one);
    in.grainSize = constant(size);
    in.grainJitter = constant(zero);
    // One frame more than two grain periods of 4800, so that frame 9600 is the last in the buffer.
    std::vector<float> out(2 * 9601);
    EXPECT_TRUE(voice.voice.render(false, 0, 9601, out.data(), nullptr, in, false));
    EXPECT_NEAR(voice.voice.grainPhaseIncrement, 1.0f / 4800, 1e-9f);
    // Frame 0 starts the first grain from silence; grains then start at 4800
    // and 9600, where the sum is the sample, and halfway between it is
    // 1.4142 times the sample.
    EXPECT_EQ(out[0], 0.0f);
    EXPECT_NEAR(out[2 * 4801], 0.5f, 2e-3f);
    EXPECT_NEAR(out[2 * 9601 - 2], 0.5f, 2e-3f);
    EXPECT_NEAR(out[2 * (4801 + 2400)], 0.5f * 1.4142f, 2e-3f);

    // A grain shorter than a frame: a new grain every frame.
    StartedVoice tiny(data, trigger);
    const float small = 1e-7f;
    in.grainSize = constant(small);
    tiny.voice.render(false, 0, 4, out.data(), nullptr, in, false);
    // The size comes to 0.0048 frames, is raised to one frame and so gives a phase increment of 1.
    EXPECT_EQ(tiny.voice.grainPhaseIncrement, 1.0f);
    data->decrementRefCount();
}

TEST_F(SamplePlayerVoiceTest, PitchSynchronousGrainsLastOnePeriodOfThePlayedNote)
{
    sampler_test::OpenedSample file(wave("sine.wav", 1, 1.0, sine440));
    core::SingleSampleResourceData* data = sampler_test::makeData(file.handle, 1.0);
    // Changed before a voice is started on the data. The period must follow the played key even
    // though the key no longer changes the pitch.
    data->keytrack = 0.0;
    const float zero = 0.0f;
    const float one = 1.0f;
    SampleKernelInputs in;
    in.pitchOffset = constant(zero);
    in.keyPitch = constant(zero);
    in.speedOrPosition = constant(one);
    in.grainFactor = constant(one);
    struct Case {
        int key;
        float offset;
        float period;
    };
    // Key 69 is the plain case. Key -60 would need a period of about 188000 frames and is held at
    // 8000; key 127 raised by 36 semitones would need less than half a frame and is held at 2.
    for (const Case& c : {Case{69, 0, 48000.0f / 440.0f}, Case{-60, 0, 8000.0f}, Case{127, 36, 2.0f}}) {
        SampleZoneStart trigger;
        trigger.key = c.key;
        trigger.mode = PitchSynchronous;
        StartedVoice voice(data, trigger);
        in.pitchOffset = constant(c.offset);
        std::vector<float> out(2 * 4);
        // One frame is enough, since the first pair of grains starts in it and sets the phase
        // increment.
        voice.voice.render(false, 0, 1, out.data(), nullptr, in, false);
        EXPECT_NEAR(1.0f / voice.voice.grainPhaseIncrement, c.period, c.period * 1e-5f) << c.key;
    }
    // A grain factor of 0 keeps the spacing of the pair before.
    in.pitchOffset = constant(zero);
    SampleZoneStart trigger;
    trigger.key = 69;
    trigger.mode = PitchSynchronous;
    StartedVoice voice(data, trigger);
    std::vector<float> out(2 * 400);
    voice.voice.render(false, 0, 200, out.data(), nullptr, in, false);
    const float spacing = voice.voice.gridSpacing;
    // The grid is two periods of the note wide, 218.18 frames at 440 Hz.
    EXPECT_NEAR(spacing, 2 * 48000.0f / 440.0f, 0.01f);
    in.grainFactor = constant(zero);
    voice.voice.render(false, 0, 200, out.data(), nullptr, in, false);
    EXPECT_EQ(voice.voice.gridSpacing, spacing);
    // A division by the factor of 0 would show up here as an infinite or undefined sample.
    for (float v : out) {
        ASSERT_TRUE(std::isfinite(v));
    }
    data->decrementRefCount();
}

} // namespace
} // namespace tmo::common_atoms
