/*
 * Measures how much of a signal lies off its harmonics, and makes sawtooth signals to compare
 * with. The constructor does the one transform and keeps decibels per bin; the peak searches then
 * read just those. Levels are not scaled for length or window, so they mean something as
 * differences within one spectrum, which is how aliasMargin uses them.
 */
#include "Spectrum.h"

#include <kiss_fftr.h>

#include <algorithm>
#include <cmath>

namespace tmo::common_atoms::test {

Spectrum::Spectrum(const std::vector<float>& samples, double sampleRate) : rate(sampleRate)
{
    const std::size_t n = samples.size();
    const double pi = 3.14159265358979323846;
    std::vector<kiss_fft_scalar> windowed(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double x = 2.0 * pi * double(i) / double(n);
        // Dividing by n rather than n - 1 makes the window periodic. It falls to 0.00006 at the
        // first sample and reaches 1 at n / 2, which keeps the cut ends from leaking across the
        // bins.
        const double w = 0.35875 - 0.48829 * std::cos(x) + 0.14128 * std::cos(2 * x) - 0.01168 * std::cos(3 * x);
        windowed[i] = kiss_fft_scalar(w * samples[i]);
    }
    std::vector<kiss_fft_cpx> bins(n / 2 + 1);
    kiss_fftr_cfg plan = kiss_fftr_alloc(int(n), 0, nullptr, nullptr);
    kiss_fftr(plan, windowed.data(), bins.data());
    kiss_fftr_free(plan);
    decibels.resize(bins.size());
    for (std::size_t i = 0; i < bins.size(); ++i) {
        const double m = std::hypot(double(bins[i].r), double(bins[i].i));
        // The small term keeps the logarithm finite: an empty bin reads -400 dB.
        decibels[i] = 20.0 * std::log10(m + 1e-20);
    }
}

namespace {

std::size_t loudestBin(const std::vector<double>& db, double binHz, double near, double span)
{
    // Both limits stay one bin inside the ends, because peakFrequency reads the neighbours of the
    // result. The lower limit is not capped from above, so `near - span` has to lie within the
    // spectrum.
    const auto lo = std::size_t(std::max(1.0, std::floor((near - span) / binHz)));
    const auto hi = std::min(db.size() - 2, std::size_t(std::ceil((near + span) / binHz)));
    std::size_t best = lo;
    for (std::size_t i = lo; i <= hi; ++i) {
        if (db[i] > db[best]) {
            best = i;
        }
    }
    return best;
}

} // namespace

double Spectrum::peakFrequency(double near, double span) const
{
    const std::size_t k = loudestBin(decibels, binHz(), near, span);
    const double a = decibels[k - 1], b = decibels[k], c = decibels[k + 1];
    const double denominator = a - 2 * b + c;
    // Vertex of the parabola through three bins. Levels -6, 0, -3 give 0.5 * -3 / -9, a sixth of a
    // bin towards the louder neighbour; three equal levels give no shift.
    const double offset = denominator != 0 ? 0.5 * (a - c) / denominator : 0.0;
    return (double(k) + offset) * binHz();
}

double Spectrum::peakLevel(double near, double span) const
{
    return decibels[loudestBin(decibels, binHz(), near, span)];
}

double Spectrum::loudestNonHarmonic(double fundamental, double limit, std::size_t guard) const
{
    double loudest = -400.0;
    const double harmonicBins = fundamental / binHz();
    for (std::size_t i = 1; i + 1 < decibels.size() && double(i) * binHz() < limit; ++i) {
        if (decibels[i] < decibels[i - 1] || decibels[i] < decibels[i + 1]) {
            continue;
        }
        // With harmonics 100 bins apart and a guard of 8, bin 207 is skipped as part of harmonic 2
        // and bin 209 counts. Rounding to 0 also drops the bins around 0 Hz. Harmonics 16 bins
        // apart or closer leave nothing, and the result is then -400.
        const double k = std::round(double(i) / harmonicBins);
        if (std::fabs(double(i) - k * harmonicBins) <= double(guard)) {
            continue;
        }
        loudest = std::max(loudest, decibels[i]);
    }
    return loudest;
}

std::vector<float> channel(const std::vector<float>& interleaved, std::size_t stride, std::size_t offset)
{
    std::vector<float> out;
    for (std::size_t i = offset; i < interleaved.size(); i += stride) {
        out.push_back(interleaved[i]);
    }
    return out;
}

namespace {

std::vector<float> saw(double hz, double rate, std::size_t frames, bool blep)
{
    std::vector<float> out(frames);
    const double dt = hz / rate;
    double phase = 0.0;
    for (float& v : out) {
        double x = 2.0 * phase - 1.0;
        // The residual covers one sample step on each side of the wrap and pulls both towards 0,
        // the middle of the jump: at phase 0, x goes from -1 to 0. The two ranges stay apart while
        // `hz` is below half the rate.
        if (blep && phase < dt) {
            const double t = phase / dt;
            x -= t + t - t * t - 1.0;
        } else if (blep && phase > 1.0 - dt) {
            const double t = (phase - 1.0) / dt;
            x -= t * t + t + t + 1.0;
        }
        v = float(x);
        phase += dt;
        phase -= std::floor(phase);
    }
    return out;
}

} // namespace

double hzOf(double pitch)
{
    return 8.175798915 * std::pow(2.0, pitch / 12.0);
}

std::vector<float> polyBlepSaw(double hz, double rate, std::size_t frames)
{
    return saw(hz, rate, frames, true);
}

std::vector<float> naiveSaw(double hz, double rate, std::size_t frames)
{
    return saw(hz, rate, frames, false);
}

double aliasMargin(const Spectrum& spectrum, double fundamental, double limit)
{
    return spectrum.peakLevel(fundamental, 10.0) - spectrum.loudestNonHarmonic(fundamental, limit);
}

} // namespace tmo::common_atoms::test
