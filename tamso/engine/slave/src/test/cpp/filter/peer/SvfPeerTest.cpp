// The state-variable filter against Faust's (fi.svf, double precision) on
// the same noise with the same cutoff, Q and gain at one sub-step per frame,
// and the responses its types promise: the allpass passes every frequency at
// unit magnitude, the bell reaches its gain at the centre.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <random>
#include <vector>

#include "FaustSvfPeer.h"
#include "filter/kernels/SvfRig.h"
#include "engine/core/Context.h"
#include "support/TestEngine.h"
#include "tmo/filter/SvfFilterAtomProcessor.h"

namespace tmo::common_atoms {
namespace {

constexpr double RATE = 48000.0;
constexpr uint32_t BLOCK = 512;
constexpr double PI = 3.141592653589793;

// `input` through a mono filter of `type` with constant controls, no limiter,
// one sub-step, in blocks.
std::vector<float> filtered(const std::vector<float>& input, int type, float hz, float q, float gain)
{
    engine::test::TestEngine engine{RATE, BLOCK};
    test::SvfRig rig(1, BLOCK);
    rig.message(SvfFilterAtomProcessor::kNonlinearityMessage, 0);
    rig.setType(type);
    rig.cutoff.constant(hz);
    rig.resonance.constant(q);
    rig.gain.constant(gain);
    std::vector<float> out;
    for (std::size_t from = 0; from < input.size(); from += BLOCK) {
        const std::size_t n = std::min<std::size_t>(BLOCK, input.size() - from);
        std::vector<float> block(input.begin() + std::ptrdiff_t(from), input.begin() + std::ptrdiff_t(from + n));
        block.resize(BLOCK, 0.0f);
        rig.in.set(block);
        engine.context()->chunkLength = uint32_t(n);
        rig.run(engine.context());
        const std::vector<float> y = rig.output(uint32_t(n));
        out.insert(out.end(), y.begin(), y.end());
    }
    return out;
}

// |H| at `hz` from an impulse response.
double magnitudeAt(const std::vector<float>& h, double hz)
{
    std::complex<double> sum = 0.0;
    const double w = 2.0 * PI * hz / RATE;
    for (std::size_t n = 0; n < h.size(); ++n) {
        sum += double(h[n]) * std::polar(1.0, -w * double(n));
    }
    return std::abs(sum);
}

TEST(SvfPeerTest, EachTypeNullsAgainstFaustsFilterBelowMinus90DecibelsOfThePeak)
{
    std::mt19937 random(94);
    std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
    std::vector<float> input(8192);
    for (float& v : input) {
        v = noise(random);
    }
    struct Setting {
        float hz, q, gain;
    };
    // Faust's outputs in order, with our type numbers.
    const int types[] = {0, 1, 2, 4, 7, 3};
    for (const Setting& s : {Setting{1000.0f, 0.707f, 4.0f}, Setting{300.0f, 2.0f, 0.5f},
                             Setting{6000.0f, 0.5f, 2.0f}, Setting{15000.0f, 8.0f, 0.25f}}) {
        const auto peer = faustpeer::svf(input, s.hz, s.q, 20.0 * std::log10(double(s.gain)));
        for (int i = 0; i < 6; ++i) {
            SCOPED_TRACE(::testing::Message() << s.hz << " Hz, Q " << s.q << ", type " << types[i]);
            const std::vector<float> ours = filtered(input, types[i], s.hz, s.q, s.gain);
            double peak = 0.0, error = 0.0;
            for (std::size_t n = 0; n < input.size(); ++n) {
                peak = std::max(peak, std::abs(peer[std::size_t(i)][n]));
                error = std::max(error, std::abs(double(ours[n]) - peer[std::size_t(i)][n]));
            }
            EXPECT_LT(20.0 * std::log10(error / peak), -90.0) << "error " << error << " of " << peak;
        }
    }
}

TEST(SvfPeerTest, TheAllpassKeepsEveryMagnitudeAndTheBellReachesItsGainAtTheCentre)
{
    std::vector<float> impulse(16384, 0.0f);
    impulse[0] = 1.0f;
    for (auto [hz, q] : {std::pair{1000.0f, 0.707f}, std::pair{8000.0f, 3.0f}}) {
        const std::vector<float> h = filtered(impulse, 7, hz, q, 1.0f);
        for (double f = 20.0; f < 24000.0; f *= 1.37) {
            EXPECT_NEAR(magnitudeAt(h, f), 1.0, 1e-4) << hz << " Hz allpass at " << f;
        }
    }
    for (float hz : {440.0f, 3000.0f}) {
        const std::vector<float> h = filtered(impulse, 3, hz, 1.5f, 4.0f);
        EXPECT_NEAR(magnitudeAt(h, hz), 4.0, 4e-4) << hz;
        EXPECT_NEAR(magnitudeAt(h, hz * 8.0), 1.0, 0.05) << hz;
    }
}

} // namespace
} // namespace tmo::common_atoms
