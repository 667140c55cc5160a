/*
 * Stretches time by crossfading short grains: two slots take turns, and a grain reads the source
 * at the pitch step while sourcePosition advances at the tempo. process cuts its output at grain
 * starts, where startGrain fills the free slot and alignBand moves the new grain back to where its
 * waveform best matches the old one. scheduleOnset looks ahead and times a grain so that an onset
 * is played once its fade-in is done. With subbands on, SubbandTimeStretchReader splits the source
 * into four band rings, and the bands of a grain are aligned separately. setup resets all this
 * state and picks the fade length.
 */
#include "tmo/timestretch/MolvanaTimeStretchWorker.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/core/Engine.h"
#include "engine/core/MolvanaTuning.h"
#include "tmo/timestretch/StretchMath.h"

namespace tmo::core {

namespace {

// Works as a modulo only while RING is a power of two.
constexpr uint32_t MASK = SubbandTimeStretchReader::RING - 1;
constexpr int32_t FFT_SIZE = 8192;
// Half of KERNEL - 1. fillBands starts its input block this many frames before the first band
// frame it makes.
constexpr int32_t BLOCK_OFFSET = 512;
constexpr int32_t KERNEL = 1025;
// The search fetches D + 512 frames into buffers of this many.
constexpr int32_t FETCH = 16384;
constexpr int32_t SEARCH_WINDOW = 512;

} // namespace

SubbandTimeStretchReader::SubbandTimeStretchReader(int32_t sampleRate)
{
    // A sample without data yet still gets a bank; it never plays.
    const float rate = float(sampleRate > 0 ? sampleRate : 48000);
    static constexpr float EDGES[3] = {250.0f, 920.0f, 3150.0f};
    bank.transform = dsp::RealFftPtr(new dsp::RealFft(FFT_SIZE));
    bank.init(BANDS, 2, KERNEL, BLOCK_OFFSET, EDGES, rate);
}

// Makes the next HOP frames of the four bands for both channels. The first block covers source
// frames -512 to 7679, and those before 0 count as zero.
void SubbandTimeStretchReader::fillBands(TimeStretchReader* reader)
{
    const int64_t first = bandFramesProduced - BLOCK_OFFSET;
    float block[FFT_SIZE];
    for (uint32_t c = 0; c < 2; ++c) {
        if (fill(reader, first + FFT_SIZE)) {
            for (int32_t k = 0; k < FFT_SIZE; ++k) {
                const int64_t frame = first + k;
                block[k] = frame < 0 ? 0.0f : sample(c, frame);
            }
        } else {
            // Without source data the bands get silence, and bandFramesProduced still advances;
            // the loops that wait for it would otherwise never end.
            std::memset(block, 0, sizeof block);
        }
        float* const rings[BANDS] = {bands[c][0], bands[c][1], bands[c][2], bands[c][3]};
        bank.process(block, rings, uint32_t(uint64_t(bandFramesProduced) & MASK), RING);
    }
    bandFramesProduced += HOP;
}

// Copies count frames from first on, out of a band ring or the plain channel ring, and makes the
// missing ones beforehand. Frames before 0 read as zero, and a failed fill gives silence. The
// range must still be in the ring, since older frames are overwritten.
void SubbandTimeStretchReader::copyRange(TimeStretchReader* reader, bool bandMode, uint32_t band, int64_t first,
                                         int32_t count, uint32_t channel, float* destination)
{
    const float* ring;
    if (bandMode) {
        while (bandFramesProduced < first + count) {
            fillBands(reader);
        }
        ring = bands[channel][band];
    } else {
        if (!fill(reader, first + count)) {
            std::memset(destination, 0, std::size_t(count) * sizeof(float));
            return;
        }
        ring = channelRing(channel);
    }
    for (int32_t k = 0; k < count; ++k) {
        const int64_t frame = first + k;
        destination[k] = frame < 0 ? 0.0f : ring[uint64_t(frame) & MASK];
    }
}

namespace {

// The renderer's loops, one per combination of the grain's options, so that
// the per-frame work tests none of them.
template <bool UNIT, bool FOUR, bool STEREO, bool TWO_POINT>
struct GrainLoop {
    static constexpr uint32_t BAND_COUNT = FOUR ? 4 : 1;

    // The sum over the bands at 32.32 `position`, per channel.
    static StretchFrame bandSum(const MolvanaGrain& g, SubbandTimeStretchReader& source, TimeStretchReader* reader,
                                int64_t position)
    {
        const int64_t whole = position >> 32;
        StretchFrame sum;
        for (uint32_t b = 0; b < BAND_COUNT; ++b) {
            const int64_t r = whole + g.bandOffset[b];
            // A whole-frame read needs frame r itself; interpolation asks for eight more frames
            // beyond it.
            const int64_t needed = UNIT ? r + 1 : r + 9;
            const float* left;
            const float* right;
            if constexpr (FOUR) {
                while (source.getBandFramesProduced() < needed) {
                    source.fillBands(reader);
                }
                left = source.bandRing(0, b);
                right = source.bandRing(1, b);
            } else {
                if (!source.fill(reader, needed)) {
                    // A band without data adds nothing to the sum, and the grain still moves on,
                    // so timing is kept.
                    continue;
                }
                left = source.channelRing(0);
                right = source.channelRing(1);
            }
            if constexpr (UNIT) {
                if (r >= 0) {
                    sum.left += left[uint64_t(r) & MASK];
                    if constexpr (STEREO) {
                        sum.right += right[uint64_t(r) & MASK];
                    }
                }
            } else {
                // Band offsets are whole frames, so they go into the upper 32 bits and leave the
                // fraction alone.
                const int64_t at = position + (int64_t(g.bandOffset[b]) << 32);
                sum.left += ringInterpolate(left, MASK, at);
                if constexpr (STEREO) {
                    sum.right += ringInterpolate(right, MASK, at);
                }
            }
        }
        if constexpr (!STEREO) {
            sum.right = sum.left;
        }
        return sum;
    }

    // Renders frames in order, since position, fade, remaining and the filter state carry over
    // from one to the next. remaining counts down to 0 while the grain plays and on to -F while it
    // fades out. With F = 4 the gains run curve[0] to curve[3], then 1, and after the end curve[3]
    // back to curve[0].
    static void run(MolvanaGrain& g, SubbandTimeStretchReader& source, TimeStretchReader* reader, const float* curve,
                    int32_t fadeFrames, float* left, float* right, int32_t frames, bool add)
    {
        const int32_t F = fadeFrames;
        for (int32_t j = 0; j < frames; ++j) {
            if (g.remaining <= 0) {
                g.fade = std::max(g.fade, 1) - 1;
            }
            const int64_t whole = g.position >> 32;
            int64_t index = g.fade;
            // Near stopPosition the fade follows the source position instead of time: with F = 4,
            // a stop at 100 and the grain at 98, the index is at most 2, and it reaches 0 at the
            // stop.
            if (g.stopPosition <= whole + F) {
                index = std::min<int64_t>(std::max<int64_t>(g.stopPosition - whole, 0), g.fade);
            }
            const float gain = index < F ? curve[index] : 1.0f;
            if (g.remaining > 0 && g.fade < F) {
                ++g.fade;
            }
            StretchFrame value = bandSum(g, source, reader, g.position);
            if constexpr (TWO_POINT) {
                // A second read half a step later doubles the reading rate; halfbandPaths filters
                // the pair, and the factor 0.5 averages the two paths into one frame.
                const StretchFrame odd = bandSum(g, source, reader, g.position + (g.step >> 1));
                const StretchFrame paths = halfbandPaths(g.antiAlias, value, odd);
                value.left = 0.5f * gain * paths.left;
                value.right = 0.5f * gain * paths.right;
            } else {
                value.left *= gain;
                value.right *= gain;
            }
            if (add) {
                left[j] += value.left;
                right[j] += value.right;
            } else {
                left[j] = value.left;
                right[j] = value.right;
            }
            g.position += g.step;
            --g.remaining;
        }
    }
};

using GrainLoopFunction = void (*)(MolvanaGrain&, SubbandTimeStretchReader&, TimeStretchReader*, const float*,
                                   int32_t, float*, float*, int32_t, bool);

template <int I>
constexpr GrainLoopFunction loopAt()
{
    return &GrainLoop<(I & 1) != 0, (I & 2) != 0, (I & 4) != 0, (I & 8) != 0>::run;
}

constexpr GrainLoopFunction GRAIN_LOOPS[16] = {
    loopAt<0>(),  loopAt<1>(),  loopAt<2>(),  loopAt<3>(),  loopAt<4>(),  loopAt<5>(),
    loopAt<6>(),  loopAt<7>(),  loopAt<8>(),  loopAt<9>(),  loopAt<10>(), loopAt<11>(),
    loopAt<12>(), loopAt<13>(), loopAt<14>(), loopAt<15>(),
};

} // namespace

void MolvanaGrain::render(TimeStretchReader* reader, MOLVANA& worker, float* left, float* right, int32_t frames,
                          bool add)
{
    const int32_t F = worker.fadeFrames;
    // An inactive grain is silent but still counts down, so its slot is freed on time. It has no
    // fade-out and ends at 0 instead of -F.
    if (!active) {
        remaining -= frames;
        if (!add) {
            std::fill(left, left + frames, 0.0f);
            std::fill(right, right + frames, 0.0f);
        }
        if (remaining < 1) {
            inUse = false;
        }
        return;
    }
    // The frames left include the fade-out: with remaining at -10, F = 64 and 100 frames asked, 54
    // are rendered. The rest is cleared below unless the grain is added to another's output.
    const int32_t rendered = int32_t(std::clamp<int64_t>(int64_t(remaining) + F, 0, frames));
    // Two-point reading needs positions half a step apart, so it cannot use the whole-frame loop
    // even at a step of exactly one.
    const bool unit = step == (int64_t(1) << 32) && !twoPoint;
    const int index = (unit ? 1 : 0) | (bandCount == 4 ? 2 : 0) | (channelCount == 2 ? 4 : 0) | (twoPoint ? 8 : 0);
    GRAIN_LOOPS[index](*this, worker.source, reader, worker.fadeCurve, F, left, right, rendered, add);
    if (!add && rendered < frames) {
        std::fill(left + rendered, left + frames, 0.0f);
        std::fill(right + rendered, right + frames, 0.0f);
    }
    if (remaining <= -F) {
        inUse = false;
    }
}

MOLVANA::MOLVANA(int32_t channelCount, int32_t sampleRate, int32_t engineRate, bool subbands,
                 int32_t preserveTransients, bool onsetSegmentsOnly, int32_t grainSize)
    : TimeStretchWorker(channelCount, sampleRate, engineRate),
      decimationShift(sampleRate <= 80000 ? 2 : sampleRate <= 160000 ? 3 : 4),
      subbands(subbands),
      preserveTransients(preserveTransients),
      onsetSegmentsOnly(onsetSegmentsOnly),
      grainSize(grainSize),
      source(sampleRate)
{
    // The engine builds the shared tables before any worker; a program
    // without an engine (a tool, a test) gets them here, before its threads.
    if (!engine::getFadeTable()) {
        engine::buildSharedTables();
    }
    for (MolvanaGrain& g : grains) {
        g.antiAlias.init(3, false);
    }
    fadeCurve = engine::getFadeTable();
    // Search ranges per band of 30, 30, 10 and 5 ms, at 48000 1440, 1440, 480 and 240 frames.
    // Without subbands the first one applies.
    const int32_t ranges[4] = {int32_t(0.03 * sampleRate), int32_t(0.03 * sampleRate), int32_t(0.01 * sampleRate),
                               int32_t(0.005 * sampleRate)};
    for (int32_t i = 0; i < 4; ++i) {
        // D + 512 frames must fit the search's fetch buffers (sample rates
        // above about 529 kHz would pass them).
        searchRange[i] = std::clamp(ranges[i], 0, FETCH - SEARCH_WINDOW);
    }
}

void MOLVANA::setup()
{
    source.reset();
    sourcePosition = 0;
    firstGrain = true;
    for (MolvanaGrain& g : grains) {
        g.inUse = false;
        g.remaining = 0;
        g.antiAlias.init(3, false);
    }
    const double frames = std::trunc(engine::molvana::fadeMs.load(std::memory_order_relaxed) * 0.001 * engineRate);
    // Below 4 frames uses 4; 2045 or more, a negative length or no number
    // at all uses the longest fade.
    if (frames >= 0 && frames < 4) {
        fadeFrames = 4;
    } else if (!(frames >= 0 && frames < 2045)) {
        fadeFrames = 2044;
    } else {
        // The fade table has a curve for each multiple of four, so the length is rounded down to
        // one. A fade of 2.5 ms at 44100 is 110 frames and becomes 108.
        fadeFrames = int32_t(frames) & ~3;
    }
    // Curves lie 2048 values apart, starting with the one for 4 frames; 108 frames use curve 26.
    fadeCurve = engine::getFadeTable() + std::size_t(fadeFrames / 4 - 1) * 2048;
    // Makes the next process call start a grain at its first frame and treat it as an onset.
    pendingGrainStart = 0;
}

// Acts once the next onset comes within this call plus four fades. It then shortens or extends the
// running grain so that the next one starts one fade before the onset.
void MOLVANA::scheduleOnset(TimeStretchReader* reader, uint32_t frames, int64_t speed, double pitch)
{
    if (nextOnset == TimeStretchReader::NO_BOUNDARY) {
        return;
    }
    const int32_t F = fadeFrames;
    const __int128 reach = __int128(sourcePosition) + __int128(speed) * (int64_t(frames) + 4 * int64_t(F));
    if (reach < nextOnset) {
        return;
    }
    const double toOnset = double(nextOnset - sourcePosition) * FRACTION_32;
    // Output frames until the new grain must start. At normal tempo, an onset 1000 frames ahead
    // and F = 240 give 760, so the fade-in ends on the onset.
    const double o = toOnset / (double(speed) * FRACTION_32) - F;
    // No number (the time line stands still on the onset) counts as past.
    const bool starts = o >= 0;
    if (starts && preserveTransients != 0 && !onsetPending) {
        const int32_t h = int32_t(std::min(std::trunc(o), 2147483647.0));
        MolvanaGrain& current = grains[currentGrain];
        if (framesToNextGrain == 0) {
            for (MolvanaGrain& g : grains) {
                if (g.inUse && g.remaining >= 0) {
                    g.remaining = h;
                }
            }
            framesToNextGrain = h;
            onsetPending = true;
        } else if (framesToNextGrain < 0) {
            onsetPending = true;
        } else if (current.remaining <= 0) {
            onsetPending = true;
            framesToNextGrain = h;
        } else if (current.fade >= F || int64_t(current.fade) + h >= F) {
            current.remaining = h;
            onsetPending = true;
            framesToNextGrain = h;
        }
    }
    if (starts) {
        // During the fade the time line moves speed * F frames but the grain only pitch * F.
        // Starting later by the difference makes the grain meet the onset at full gain: speed 2,
        // pitch 1 and F = 240 give 240 frames.
        onsetDrift = truncToInt32((double(speed) * FRACTION_32 - pitch) * F);
        if (preserveTransients == 2) {
            // In this mode the old grain is silent F source frames before the onset, so it does
            // not sound the onset too.
            grains[currentGrain].stopPosition = (nextOnset >> 32) - F;
        }
    }
    // Moves on whether or not a grain was scheduled, so an onset is dealt with once.
    nextOnset = reader->nextBoundary(sourcePosition, nextOnset, 0);
}

// Finds the shift j at which old looks most like the start of fresh, by the sum of squared
// differences. The earliest of equal candidates wins, and an error under threshold ends the search
// at once. old must hold candidates + window - 1 values.
int32_t MOLVANA::bestCandidate(const float* fresh, const float* old, int32_t candidates, int32_t window,
                               float threshold) noexcept
{
    int32_t best = 0;
    float bestError = 0;
    for (int32_t j = 0; j < candidates; ++j) {
        float error = 0;
        for (int32_t k = 0; k < window; ++k) {
            const float d = fresh[k] - old[j + k];
            error += d * d;
        }
        if (j == 0 || error < bestError) {
            best = j;
            bestError = error;
        }
        if (error < threshold) {
            break;
        }
    }
    return best;
}

// Returns the offset, zero or negative, that lines a new grain at start up with the old grain's
// current place in this band.
int32_t MOLVANA::alignBand(TimeStretchReader* reader, const MolvanaGrain& old, uint32_t band, int64_t start)
{
    const int32_t s = decimationShift;
    const int64_t a = int64_t(old.bandOffset[old.bandCount == 4 ? band : 0]) + (old.position >> 32);
    const int64_t range = subbands ? searchRange[band] : searchRange[0];
    // The search may not reach before the source start, beyond the band's range, or before the
    // last onset, which would then be heard twice.
    const int32_t D = int32_t(std::max<int64_t>(0, std::min({a, start, range, start - lastOnsetStart})));
    // Places closer than one analysis point are taken as aligned.
    if (((a > start ? a - start : start - a) >> s) == 0) {
        return 0;
    }
    std::memset(newAnalysis, 0, sizeof newAnalysis);
    std::memset(oldAnalysis, 0, sizeof oldAnalysis);
    const int32_t count = D + SEARCH_WINDOW;
    const int32_t points = count >> s;
    const bool stereo = grains[0].channelCount == 2;
    float left[FETCH];
    float right[FETCH];
    const auto gather = [&](int64_t first, float* analysis) {
        source.copyRange(reader, subbands, band, first, count, 0, left);
        if (stereo) {
            source.copyRange(reader, subbands, band, first, count, 1, right);
        }
        const int32_t width = 1 << s;
        // The average runs over width frames, and in stereo over both channels as well, so one
        // search serves the two and they stay in phase.
        const float scale = (stereo ? 0.5f : 1.0f) / float(width);
        for (int32_t j = 0; j < points; ++j) {
            float sum = 0;
            for (int32_t m = 0; m < width; ++m) {
                const int32_t at = j * width + m;
                sum += stereo ? left[at] + right[at] : left[at];
            }
            analysis[j] = scale * sum;
        }
    };
    gather(start - D, newAnalysis);
    gather(a - D, oldAnalysis);
    const int32_t candidates = D >> s;
    if (candidates == 0) {
        return 0;
    }
    const int32_t window = SEARCH_WINDOW >> s;
    float energy = 0;
    for (int32_t k = 0; k < window; ++k) {
        energy += newAnalysis[k] * newAnalysis[k];
    }
    // An error of a ten-thousandth of the window's energy is good enough to stop. The floor of
    // 1e-6 lets silence match at the first candidate.
    const float threshold = std::max(1e-6f, 1e-4f * energy);
    const int32_t best = bestCandidate(newAnalysis, oldAnalysis, candidates, window, threshold);
    // Matching old at shift j means the new grain must start j points earlier: with a shift of 2,
    // best = 30 gives -120 frames.
    return int32_t(std::max<int64_t>(-start, -(int64_t(best) << s)));
}

// Sets up the slot that is not current and makes it current. The old grain is not touched here:
// its remaining has run out, so render fades it out while the new one fades in.
void MOLVANA::startGrain(TimeStretchReader* reader, int64_t pitchStep, double pitch)
{
    const int32_t F = fadeFrames;
    const int32_t oldSlot = currentGrain;
    const int32_t newSlot = 1 - oldSlot;
    double lengthMs = grainSize == 0 ? 20.0 : grainSize == 2 ? 45.0 : 30.0;
    const bool onset = onsetPending;
    if (onset) {
        lengthMs += engine::molvana::onsetExtendMs.load(std::memory_order_relaxed);
    }
    // A grain lasts at most about half a minute whatever the extension asks.
    const double length = std::clamp(std::trunc(0.001 * engineRate * lengthMs), 0.0, double(1 << 20));
    // The grain outlasts its fade-in by at least 8 frames, and framesToNextGrain is never 0
    // afterwards, which process needs to move forward.
    const int32_t S = std::max(F + 8, int32_t(length));
    // The first grain has no partner to crossfade with, so it starts at full gain.
    const int32_t startFade = firstGrain ? F : 0;
    firstGrain = false;
    onsetPending = false;
    const int32_t drift = onsetDrift;
    onsetDrift = 0;
    const int64_t B = (sourcePosition + (int64_t(drift) << 32)) >> 32;

    MolvanaGrain& g = grains[newSlot];
    const MolvanaGrain& old = grains[oldSlot];
    g.remaining = S;
    g.fade = startFade;
    g.position = B << 32;
    g.step = pitchStep;
    g.stopPosition = MolvanaGrain::NO_STOP;
    g.inUse = true;
    // With onsetSegmentsOnly set, grains between onsets are kept for timing but stay silent.
    g.active = onset || !onsetSegmentsOnly;
    g.twoPoint = pitch > 1.2;
    g.bandCount = subbands ? 4 : 1;
    g.channelCount = channels;
    // Carrying over the filter state lets the new grain go on from the old one's history instead
    // of from zero.
    g.antiAlias = old.antiAlias;
    if (onset) {
        // Keeps the alignment of later grains from stepping back over this point.
        lastOnsetStart = B;
    }
    for (int32_t i = 0; i < g.bandCount; ++i) {
        g.bandOffset[i] = 0;
        const bool search =
            !onset || (i == 0 && g.bandCount == 4 && old.inUse && preserveTransients != 2);
        if (search) {
            g.bandOffset[i] = alignBand(reader, old, uint32_t(i), B);
        }
    }
    currentGrain = newSlot;
    framesToNextGrain = S;
    pendingGrainStart = -1;
}

void MOLVANA::process(TimeStretchReader* reader, StretchOutput* out, uint32_t frames, int64_t speed,
                      float pitchRatio, float, int64_t)
{
    speed = clampStep(speed);
    const double pitch = clampRatio(pitchRatio);
    // Position 0 means nothing has played yet, so the first onset has to be looked up here.
    if (sourcePosition == 0) {
        nextOnset = reader->nextBoundary(sourcePosition, (int64_t(3) * fadeFrames) << 32, 0);
    }
    scheduleOnset(reader, frames, speed, pitch);
    // Comes after scheduleOnset so that the start requested by setup wins over whatever was
    // scheduled.
    if (pendingGrainStart >= 0) {
        framesToNextGrain = pendingGrainStart;
        onsetPending = true;
        pendingGrainStart = -1;
    }
    const int64_t pitchStep = stepOf(pitch);
    float left[1024];
    float right[1024];
    uint32_t p = 0;
    while (p < frames) {
        // A chunk ends at the next grain start or after 1024 frames, the size of the local
        // buffers. With 2000 frames asked, a grain due in 700 and a new length of 1440, the chunks
        // are 700, 1024 and 276.
        uint32_t c = frames - p;
        if (framesToNextGrain == 0) {
            startGrain(reader, pitchStep, pitch);
            c = std::min<uint32_t>(c, uint32_t(framesToNextGrain));
        } else if (framesToNextGrain > 0 && uint32_t(framesToNextGrain) < c) {
            c = uint32_t(framesToNextGrain);
        }
        c = std::min<uint32_t>(c, 1024);
        // The first grain in use overwrites the buffers and the second adds to them, so they need
        // no clearing beforehand.
        if (grains[0].inUse) {
            grains[0].render(reader, *this, left, right, int32_t(c), false);
            if (grains[1].inUse) {
                grains[1].render(reader, *this, left, right, int32_t(c), true);
            }
        } else if (grains[1].inUse) {
            grains[1].render(reader, *this, left, right, int32_t(c), false);
        } else {
            std::fill(left, left + c, 0.0f);
            std::fill(right, right + c, 0.0f);
        }
        StretchOutput::write(out, int32_t(c), left, right);
        framesToNextGrain -= int32_t(c);
        // The time line follows the tempo alone; pitch affects just the steps inside the grains.
        sourcePosition += speed * int64_t(c);
        p += c;
    }
}

} // namespace tmo::core
