// The spectral oscillator against FFTW: an Ultra render tuned to one cycle
// per M frames is the frame's band-limited cycle, which FFTW's inverse real
// transform of the frame's bins gives too (within the polynomial sine's
// error), and both agree with a double-precision sum of the same sines.

#include <gtest/gtest.h>

#include <fftw3.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "oscillator/SpectralOscillatorRig.h"

namespace tmo::common_atoms {
namespace {

constexpr double PI = 3.14159265358979323846;

TEST(SpectralOscillatorPeer, OneCycleEqualsTheInverseTransformOfTheFramesBins)
{
    constexpr int P = 128;
    constexpr int M = 2 * P; // every partial below half a cycle per frame
    // A rate of 2^15 and 128 Hz make the step 2^-8 cycle exactly.
    constexpr double RATE = 32768.0;
    const base::core::SmartPtr<core::SpectralWavetableData> data = test::randomSpectra(1, P, 23);
    SpectralOscillatorSettings settings;
    settings.qualityMode = 2;
    settings.spectralData = data;
    test::SpectralRig rig(std::move(settings), M, false, RATE);
    rig.numerator.set(0);
    rig.frequencyOffset.set(float(RATE / M));
    const std::vector<float> ours = rig.block();

    // Bin p of the cycle: (A / 8) at the stored phase less its quarter
    // cycle; the constant term doubled, as the bank sums it alone.
    std::vector<fftwf_complex> bins(M / 2 + 1);
    std::vector<float> cycle(M);
    double total = 0.0;
    for (int p = 0; p <= M / 2; ++p) {
        const double a = p < P ? data->magnitudes[std::size_t(p)] : 0.0;
        const double angle = 2 * PI * ((p < P ? data->phases[std::size_t(p)] : 0.25) - 0.25);
        const double scale = p == 0 ? a / 4.0 : a / 8.0;
        bins[std::size_t(p)][0] = float(scale * std::cos(angle));
        bins[std::size_t(p)][1] = p == 0 ? 0.0f : float(scale * std::sin(angle));
        total += a;
    }
    fftwf_plan plan = fftwf_plan_dft_c2r_1d(M, bins.data(), cycle.data(), FFTW_ESTIMATE);
    fftwf_execute(plan);
    fftwf_destroy_plan(plan);

    for (int n = 0; n < M; ++n) {
        double sum = 0.0;
        for (int p = 0; p < P; ++p) {
            sum += 0.25 * data->magnitudes[std::size_t(p)] *
                   std::sin(2 * PI * (double(data->phases[std::size_t(p)]) + double(p) * n / M));
        }
        for (int c = 0; c < 2; ++c) {
            EXPECT_NEAR(ours[2 * std::size_t(n) + std::size_t(c)], cycle[std::size_t(n)], 2e-5 * total) << "frame " << n;
        }
        EXPECT_NEAR(cycle[std::size_t(n)], sum, 1e-6 * total) << "FFTW against the sines, frame " << n;
        EXPECT_NEAR(ours[2 * std::size_t(n)], sum, 2e-5 * total) << "frame " << n;
    }
}

} // namespace
} // namespace tmo::common_atoms
