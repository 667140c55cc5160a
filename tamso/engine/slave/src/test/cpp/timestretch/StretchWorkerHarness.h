#pragma once

// A scripted source for the stretch workers (frames held in memory, an
// onset list, an optional underrun from a frame on) and a loop that plays a
// worker in blocks and gathers what it writes.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "tmo/timestretch/TimeStretchWorker.h"

namespace tmo::core::test {

class ScriptedReader final : public TimeStretchReader {
public:
    ScriptedReader(std::vector<float> left, std::vector<float> right) : left(std::move(left)), right(std::move(right))
    {
    }

    bool read(uint32_t frames, const float** l, const float** r) override
    {
        blockLeft.assign(frames, 0.0f);
        blockRight.assign(frames, 0.0f);
        *l = blockLeft.data();
        *r = blockRight.data();
        if (position + int64_t(frames) > failFrom) {
            ++underruns;
            return false;
        }
        for (uint32_t i = 0; i < frames; ++i) {
            const int64_t p = position + i;
            if (p >= 0 && p < int64_t(left.size())) {
                blockLeft[i] = left[std::size_t(p)];
                blockRight[i] = right[std::size_t(p)];
            }
        }
        position += frames;
        return true;
    }

    int64_t nextBoundary(int64_t, int64_t after, int32_t) override
    {
        for (const int64_t frame : onsets) {
            if (frame > (after >> 32)) {
                return frame << 32;
            }
        }
        return NO_BOUNDARY;
    }

    void skip(int64_t frames) override { position += frames; }

    std::vector<float> left;
    std::vector<float> right;
    std::vector<int64_t> onsets;
    int64_t position = 0;
    int64_t failFrom = INT64_MAX;
    int32_t underruns = 0;

private:
    std::vector<float> blockLeft;
    std::vector<float> blockRight;
};

struct Played {
    std::vector<float> left;
    std::vector<float> right;
};

// `frames` output frames of `worker` in blocks of `block`, all ramps neutral.
inline Played play(TimeStretchWorker& worker, TimeStretchReader& reader, int64_t frames, uint32_t block, int64_t speed,
                   float pitchRatio, float formantSemitones = 0)
{
    Played played;
    std::vector<float> ring(2048, 0.0f);
    for (int64_t done = 0; done < frames; done += block) {
        const uint32_t n = uint32_t(std::min<int64_t>(block, frames - done));
        StretchOutput out;
        out.ringSize = int32_t(ring.size());
        out.ring = ring.data();
        out.volume = {1, 0};
        out.gain1 = {1, 0};
        out.gain2 = {1, 0};
        worker.process(&reader, &out, n, speed, pitchRatio, formantSemitones, 0);
        for (uint32_t i = 0; i < n; ++i) {
            played.left.push_back(ring[2 * i]);
            played.right.push_back(ring[2 * i + 1]);
        }
        if (out.writeIndex != int32_t(2 * n)) {
            played.left.assign(1, NAN); // the worker wrote another count
            return played;
        }
    }
    return played;
}

inline std::vector<float> sine(double hz, double rate, int64_t frames, double amplitude = 0.5, double phase = 0)
{
    std::vector<float> v(static_cast<std::size_t>(frames));
    for (int64_t i = 0; i < frames; ++i) {
        v[std::size_t(i)] = float(amplitude * std::sin(2 * 3.14159265358979323846 * hz * double(i) / rate + phase));
    }
    return v;
}

// The residual of `played` against `expected` over [from, to), in dB of the
// expected signal's energy.
inline double residualDb(const std::vector<float>& played, const std::vector<float>& expected, std::size_t from,
                         std::size_t to)
{
    double error = 0;
    double energy = 0;
    for (std::size_t i = from; i < to; ++i) {
        const double d = double(played[i]) - double(expected[i]);
        error += d * d;
        energy += double(expected[i]) * double(expected[i]);
    }
    return 10 * std::log10(std::max(error, 1e-300) / energy);
}

// The frequency of the strongest component between `low` and `high` Hz, in
// steps of `resolution` Hz (a direct DFT over [from, to)).
inline double strongestFrequency(const std::vector<float>& v, double rate, std::size_t from, std::size_t to,
                                 double low, double high, double resolution)
{
    double best = low;
    double bestPower = -1;
    for (double f = low; f <= high; f += resolution) {
        const double w = 2 * 3.14159265358979323846 * f / rate;
        double re = 0;
        double im = 0;
        for (std::size_t i = from; i < to; ++i) {
            const double window = 0.5 - 0.5 * std::cos(2 * 3.14159265358979323846 * double(i - from) / double(to - from));
            re += window * v[i] * std::cos(w * double(i));
            im += window * v[i] * std::sin(w * double(i));
        }
        const double power = re * re + im * im;
        if (power > bestPower) {
            bestPower = power;
            best = f;
        }
    }
    return best;
}

// The loudest magnitude of `v` over [from, to).
inline float peakOf(const std::vector<float>& v, int64_t from, int64_t to)
{
    float p = 0;
    for (int64_t i = std::max<int64_t>(from, 0); i < std::min<int64_t>(to, int64_t(v.size())); ++i) {
        p = std::max(p, std::fabs(v[std::size_t(i)]));
    }
    return p;
}

// The first frame of [from, to) louder than `threshold`, or -1.
inline int64_t firstAbove(const std::vector<float>& v, int64_t from, int64_t to, float threshold)
{
    for (int64_t i = std::max<int64_t>(from, 0); i < std::min<int64_t>(to, int64_t(v.size())); ++i) {
        if (std::fabs(v[std::size_t(i)]) > threshold) {
            return i;
        }
    }
    return -1;
}

// Decaying clicks of 48 frames every `spacing` frames from `spacing` on,
// their first frames as the onset list.
inline std::vector<float> clickTrain(int64_t frames, int64_t spacing, std::vector<int64_t>& onsets)
{
    std::vector<float> clicks(std::size_t(frames), 0.0f);
    for (int64_t at = spacing; at + 48 <= frames; at += spacing) {
        for (int k = 0; k < 48; ++k) {
            clicks[std::size_t(at + k)] = float(0.8 * std::exp(-k / 8.0) * (k % 2 ? -1 : 1));
        }
        onsets.push_back(at);
    }
    return clicks;
}

inline double cents(double f, double reference)
{
    return 1200 * std::log2(f / reference);
}

} // namespace tmo::core::test
