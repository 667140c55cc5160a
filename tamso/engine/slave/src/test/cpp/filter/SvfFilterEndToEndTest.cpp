// The state-variable filter in the real engine programs: a native device on
// the master's chain of the render queue's small project (the metronome's
// clicks) runs audio-in -> state-variable filter (stereo) -> audio-out, its
// cutoff, resonance, gain and type from value atoms, bounced in real time
// against the stand-in session. Each filtered bounce is compared with the
// plain one: per FFT bin with the discrete filter's response, and sample
// for sample with the scalar model run on the plain bounce.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "DeviceBounce.h"
#include "startup/EngineProgramPath.h"
#include "engine/vector/AudioBuffer.h"
#include "kernels/SvfReference.h"
#include "tmo/common_atoms/ConstantBooleanValueAtom.h"
#include "tmo/common_atoms/ConstantIntegerValueAtom.h"
#include "tmo/common_atoms/ConstantValueAtom.h"
#include "tmo/common_atoms/SvfFilterAtom.h"
#include "tmo/common_atoms/SvfFilterNonlinearity.h"
#include "tmo/common_atoms/TamsoCommonAtomsModule.h"
#include "tmo/core/AudioPort.h"
#include "tmo/core/BooleanPort.h"
#include "tmo/core/ChannelCount.h"
#include "tmo/core/IntegerPort.h"
#include "tmo/core/TamsoCoreModule.h"
#include "tmo/device/DeviceChain.h"
#include "tmo/device/ProxyInPortComponent.h"
#include "tmo/filter/SvfFilterAtomProcessor.h"

namespace tmo::common_atoms {
namespace {

using tmo::test::Bounce;

// Builds a small device around the filter, bounces it through each engine program and judges the
// sound in two independent ways. render() returns a bounce per channel, trimmed to its first
// sound; a null filter gives the plain bounce that everything else is measured against. modelled()
// runs the scalar kernel over that plain bounce for a comparison in time, while impulseResponse()
// and fft() supply the expected gain per bin. Disabled and bypassed filters must reproduce the
// plain bounce exactly.
constexpr double RATE = 48000.0;
constexpr double PI = 3.141592653589793;

// Gain is a linear factor, not decibels: the +12 dB bell holds 10^(12/20), about 3.98. When
// enabled is empty, the filter gets no enable port at all, which differs from a port holding true.
struct Filter {
    const char* name;
    int type;
    float hz, q, gain;
    std::optional<bool> enabled; // an enable input holding this, or none
};

// audio-in -> filter -> audio-out, the controls from value atoms.
void addFilter(core::DeviceChain* chain, uint32_t& nextId, const Filter& f,
               std::vector<base::core::SmartPtr<modrix::core::ModelObject>>& held)
{
    core::TamsoCoreModule& m = *core::TamsoCoreModule::instance;
    TamsoCommonAtomsModule& a = *TamsoCommonAtomsModule::instance;
    // The maker works with the caller's id counter, so ids continue from those already given out
    // in the project.
    tmo::test::ContentsMaker maker(nextId);
    auto monoPort = [&] {
        auto* port = maker.make<core::AudioPort>(m.audioPortClass.get());
        port->setChannelCount(core::ChannelCount::mono);
        return port;
    };
    auto constant = [&](double value) {
        auto* atom = maker.make<ConstantValueAtom>(a.constantValueAtomClass.get());
        atom->insertIntoOutPorts(monoPort(), 0);
        atom->setConstantValue(value);
        return atom;
    };
    auto* type = maker.make<ConstantIntegerValueAtom>(a.constantIntegerValueAtomClass.get());
    type->insertIntoOutPorts(maker.make<core::IntegerPort>(m.integerPortClass.get()), 0);
    type->setConstantValue(f.type);
    ConstantValueAtom* cutoff = constant(f.hz);
    ConstantValueAtom* gain = constant(f.gain);
    ConstantValueAtom* resonance = constant(f.q);
    // The list starts with the value atoms and gets the filter last; the settings callback below
    // walks it again.
    std::vector<core::Component*> middle{type, cutoff, gain, resonance};
    ConstantBooleanValueAtom* enable = nullptr;
    if (f.enabled) {
        enable = maker.make<ConstantBooleanValueAtom>(a.constantBooleanValueAtomClass.get());
        enable->insertIntoOutPorts(maker.make<core::BooleanPort>(m.booleanPortClass.get()), 0);
        enable->setConstantValue(*f.enabled);
        middle.push_back(enable);
    }
    auto* svf = maker.make<SvfFilterAtom>(a.svfFilterAtomClass.get());
    svf->insertIntoInPorts(maker.stereoPort(), 0);
    svf->insertIntoInPorts(maker.make<core::IntegerPort>(m.integerPortClass.get()), 1);
    // In-ports 2, 3 and 4 are cutoff, gain and resonance. This is not the field order of Filter,
    // where q comes before gain.
    for (int i = 2; i <= 4; ++i) {
        svf->insertIntoInPorts(monoPort(), i);
    }
    if (enable != nullptr) {
        svf->insertIntoInPorts(maker.make<core::BooleanPort>(m.booleanPortClass.get()), 5);
    }
    svf->insertIntoOutPorts(maker.stereoPort(), 0);
    svf->setNonlinearity(SvfFilterNonlinearity::none);
    // The cascades always limit: a high clip level keeps it far from the clicks.
    svf->setClipLevel(36.0);
    middle.push_back(svf);
    // The callback receives the device's audio input, which the filter's settings need as their
    // first source. It captures locals by reference, so it can only run while addFilter() is
    // active.
    maker.addDevice(chain, true, middle, [&](core::ProxyInPortComponent* in) {
        for (core::Component* c : middle) {
            if (c != svf) {
                // A value atom has no in-ports, so its settings name no sources.
                c->setSettings(maker.settingsFrom({}));
            }
        }
        // Position in this list decides which in-port a source feeds, so it has to match the
        // insertion order above: audio 0, type 1, cutoff 2, gain 3, resonance 4, enable 5.
        std::vector<core::Component*> sources{in, type, cutoff, gain, resonance};
        if (enable != nullptr) {
            sources.push_back(enable);
        }
        svf->setSettings(maker.settingsFrom(sources));
    });
    // The maker is local to this function; copying its references to the caller keeps the objects
    // referenced after it is gone.
    held.insert(held.end(), maker.held.begin(), maker.held.end());
}

// The bounce from its first sound on, one channel per vector.
std::vector<std::vector<float>> render(const std::string& program, const Filter* f)
{
    // Declared outside the callback so that the model objects stay referenced for the whole
    // bounce.
    std::vector<base::core::SmartPtr<modrix::core::ModelObject>> held;
    const Bounce b = tmo::test::bounce(program, [&](core::DeviceChain* chain, uint32_t& nextId) {
        if (f != nullptr) {
            addFilter(chain, nextId, *f, held);
        }
    });
    EXPECT_EQ(b.channels, 2) << b.log;
    EXPECT_TRUE(b.finished) << b.log;
    EXPECT_EQ(b.exitStatus, 0) << b.log;
    const std::vector<float> sound = tmo::test::fromFirstSound(b.samples);
    std::vector<std::vector<float>> out(2);
    // Samples are interleaved left, right. The bound i + 1 < size also copes with an empty bounce
    // and ignores an unpaired last sample.
    for (std::size_t i = 0; i + 1 < sound.size(); i += 2) {
        out[0].push_back(sound[i]);
        out[1].push_back(sound[i + 1]);
    }
    return out;
}

// The scalar model of one channel (one sub-step, no limiter but in the
// cascades), with the coefficients of the buffer operations.
std::vector<float> modelled(const Filter& f, const std::vector<float>& x)
{
    // Wraps one value in an eight-sample buffer, since the coefficient functions work on buffers
    // rather than on single numbers.
    auto constant = [](float v) {
        engine::AudioBufferPtr b(engine::AudioBuffer::create(8, 1));
        std::fill(b->samples(), b->samples() + 8, v);
        b->layout = 0;
        return b;
    };
    auto g = constant(0), k = constant(0), G = constant(0), s = constant(0), q = constant(0);
    // The bell takes its damping from k. For the other types the pointer is replaced by the buffer
    // that prepareCoefficients() returns. It owns nothing, so the buffers have to live until c is
    // filled.
    const engine::AudioBuffer* damping = k.get();
    const test::Kernel kn = test::Kernel::of(f.type, 1, false);
    // The reciprocal of the 36 dB clip level set on the atom: 36 * 0.1661 is about 5.98, 2^5.98 is
    // about 63.1, and its inverse about 0.0158.
    const float inverseClip = 1.0f / float(std::exp2(36.0 * 0.16609640474436813));
    if (f.type == 3) {
        SvfFilterAtomProcessor::prepareGainCoefficients(*constant(f.hz), *constant(f.q), *constant(f.gain), 1.0 / RATE,
                                                        inverseClip, false, *g, *k, *G, *q, s.get(), 1);
    } else {
        damping = SvfFilterAtomProcessor::prepareCoefficients(kn.steps, *constant(f.hz), *constant(f.q), 0, 1.0 / RATE,
                                                              inverseClip, kn.limit, *g, *k, *G, s.get(), 1);
    }
    // The first sample stands for the whole buffer because all the inputs are constant. For types
    // other than the bell, q still holds the zero it was created with.
    const test::Coefficients c{g->samples()[0], damping->samples()[0], G->samples()[0], s->samples()[0],
                               q->samples()[0], f.gain};
    // The device runs before the first click: a limiter has left its
    // reset by then.
    test::Channel state;
    for (int i = 0; i < 64; ++i) {
        test::frame(kn, c, 0.0f, state);
    }
    std::vector<float> y(x.size());
    for (std::size_t i = 0; i < x.size(); ++i) {
        // The state carries over from the silent frames and from sample to sample, so the frames
        // must be run in order.
        y[i] = test::frame(kn, c, x[i], state);
    }
    return y;
}

// The linear filter's response in double precision: its impulse response,
// the cascades' limiter left out.
std::vector<double> impulseResponse(const Filter& f, std::size_t n)
{
    // Type 8 takes two sub-steps per sample, so its g is computed for twice the rate: at 800 Hz it
    // is tan(pi * 800 / 96000), about 0.0262.
    const int steps = (f.type == 8) ? 2 : 1;
    const double g = std::tan(PI * f.hz / (steps * RATE));
    // Resonance is floored at 0.1, which bounds k at 10 and avoids a division by zero.
    double k = 1.0 / std::max(double(f.q), 0.1);
    double scale = 0.0;
    if (f.type == 3) {
        k = 1.0 / (std::max(double(f.q), 0.1) * std::sqrt(double(f.gain)));
        // The bell adds a scaled band-pass to the dry input. At the centre frequency the band-pass
        // has gain 1 / k, so the sum is 1 + (gain - 1) = gain. For +12 dB and q 1, k is about
        // 0.501 and scale about 1.49.
        scale = (double(f.gain) - 1.0) * k;
    }
    const double G = g / (1.0 + g * (g + k));
    const double d = f.type == 8 ? std::sqrt(k) : k;
    // u1 is the previous input, s1 the band-pass state, s2 the low-pass state, and h the low-pass
    // output kept for the second stage of the cascade.
    struct Stage {
        double u1 = 0, s1 = 0, s2 = 0, h = 0;
    } one, two;
    // One sample of the trapezoidal integrator pair, which uses the sum of the current and the
    // previous input.
    auto run = [&](double v, Stage& st) {
        const double u = v + st.u1;
        st.u1 = v;
        for (int i = 0; i < steps; ++i) {
            const double t = u - 2.0 * st.s2;
            // The new s1 waits in b because the update of s2 below still needs the old one; t
            // likewise has to be taken before s2 changes.
            const double b = st.s1 - 2.0 * G * (g + d) * st.s1 + G * t;
            st.s2 = st.s2 + 2.0 * G * st.s1 + g * G * t;
            st.s1 = b;
        }
    };
    std::vector<double> h(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double x = i == 0 ? 1.0 : 0.0;
        switch (f.type) {
        case 0:
            run(x, one);
            h[i] = one.s2;
            break;
        case 1:
            run(x, one);
            // The high-pass is what remains of the input after the damped band-pass and the
            // low-pass are subtracted.
            h[i] = x - k * one.s1 - one.s2;
            break;
        case 3:
            run(scale * x, one);
            h[i] = x + one.s1;
            break;
        default: {
            // The second stage is fed the first stage's output of the previous sample. That extra
            // sample of delay changes phase only, and the test compares magnitudes.
            const double v2 = one.h;
            run(x, one);
            one.h = one.s2;
            run(v2, two);
            h[i] = two.s2;
        }
        }
    }
    return h;
}

// In-place forward radix-2 transform without scaling. The size has to be a power of two, or the
// bit reversal and the halving of blocks do not work out.
void fft(std::vector<std::complex<double>>& a)
{
    const std::size_t n = a.size();
    // j runs through the bit-reversed counterparts of i by adding one from the top bit downwards:
    // for n = 8, i = 1, 2, 3 gives j = 4, 2, 6.
    for (std::size_t i = 1, j = 0; i < n; ++i) {
        std::size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) {
            j ^= bit;
        }
        j ^= bit;
        // Each pair is swapped only when i is the smaller index; otherwise the second visit would
        // undo the first.
        if (i < j) {
            std::swap(a[i], a[j]);
        }
    }
    for (std::size_t len = 2; len <= n; len <<= 1) {
        const std::complex<double> w = std::polar(1.0, -2.0 * PI / double(len));
        for (std::size_t i = 0; i < n; i += len) {
            std::complex<double> wk = 1.0;
            for (std::size_t j = 0; j < len / 2; ++j) {
                // Both values are copied before either slot is overwritten.
                const std::complex<double> u = a[i + j], v = a[i + j + len / 2] * wk;
                a[i + j] = u + v;
                a[i + j + len / 2] = u - v;
                wk *= w;
            }
        }
    }
}

// Takes the first n samples, fills a shorter signal up with zeros and ignores the rest of a longer
// one. n is passed on to fft(), so it must be a power of two.
template <class T>
std::vector<std::complex<double>> spectrum(const std::vector<T>& x, std::size_t n)
{
    std::vector<std::complex<double>> a(n);
    for (std::size_t i = 0; i < std::min(n, x.size()); ++i) {
        a[i] = double(x[i]);
    }
    fft(a);
    return a;
}

TEST(SvfFilterEndToEnd, FilteredBouncesFollowTheFiltersResponseAndTheModelAndPassThroughIsExact)
{
    const Filter filters[] = {
        {"lowpass12", 0, 300.0f, 0.707f, 1.0f, {}},
        {"highpass12", 1, 1000.0f, 0.707f, 1.0f, {}},
        {"bell +12 dB", 3, 600.0f, 1.0f, float(std::pow(10.0, 12.0 / 20.0)), {}},
        {"lowpass24", 8, 800.0f, 0.707f, 1.0f, {}},
    };
    const Filter off{"disabled", 0, 300.0f, 0.707f, 1.0f, false};
    // Type 13 is tested with the enable input held true, so the bypass has to come from the type,
    // whereas the filter above is disabled by its enable input.
    const Filter bypass{"bypass", 13, 300.0f, 0.707f, 1.0f, true};
    // 32768 points at 48 kHz give bins about 1.46 Hz apart. A segment of 23000 samples fits and is
    // padded with zeros.
    constexpr std::size_t N = 1 << 15;
    for (const std::string& program : tmo::test::enginePrograms()) {
        SCOPED_TRACE(program);
        const auto plain = render(program, nullptr);
        // ASSERT rather than EXPECT: the segment loops and iterators below index the plain bounce
        // up to 23000 and must not run on a shorter one.
        ASSERT_GT(plain[0].size(), 48000u);
        for (const Filter* pass : {&off, &bypass}) {
            const auto through = render(program, pass);
            // Exact float equality over both channels, lengths included.
            EXPECT_EQ(through, plain) << pass->name;
        }
        // The first click alone, with its filtered tails: the next click
        // comes half a second later.
        constexpr std::size_t SEGMENT = 23000;
        double quiet = 0.0, loudest = 0.0;
        for (std::size_t i = 0; i < SEGMENT; ++i) {
            loudest = std::max(loudest, double(std::abs(plain[0][i])));
            // The last 2000 samples must lie 80 dB below the loudest one, otherwise cutting the
            // segment there would smear its spectrum.
            if (i >= SEGMENT - 2000) {
                quiet = std::max(quiet, double(std::abs(plain[0][i])));
            }
        }
        EXPECT_LT(quiet, loudest * 1e-4) << "the click still sounds at the end of its segment";
        const std::vector<float> plainSegment(plain[0].begin(), plain[0].begin() + SEGMENT);
        const std::vector<std::complex<double>> plainSpectrum = spectrum(plainSegment, N);
        double peak = 0.0;
        // The input is real, so the bins above N / 2 mirror those below and add nothing.
        for (std::size_t b = 0; b <= N / 2; ++b) {
            peak = std::max(peak, std::abs(plainSpectrum[b]));
        }
        for (const Filter& f : filters) {
            SCOPED_TRACE(f.name);
            const auto filtered = render(program, &f);
            // Sample for sample: the model on the plain bounce, both from their first sound.
            for (int c = 0; c < 2; ++c) {
                std::vector<float> model = modelled(f, plain[std::size_t(c)]);
                std::vector<float> interleaved;
                for (float v : model) {
                    // fromFirstSound() is used on interleaved stereo in render(), so the mono
                    // model is doubled to be trimmed in the same way. Without the trim, a
                    // different starting point would count as error.
                    interleaved.insert(interleaved.end(), {v, v});
                }
                const std::vector<float> aligned = tmo::test::fromFirstSound(interleaved);
                const std::size_t n = std::min(aligned.size() / 2, filtered[std::size_t(c)].size());
                double error = 0.0, top = 0.0;
                for (std::size_t i = 0; i < n; ++i) {
                    top = std::max(top, double(std::abs(aligned[2 * i])));
                    error = std::max(error, std::abs(double(aligned[2 * i]) - filtered[std::size_t(c)][i]));
                }
                // The largest error relative to the model's peak; -90 dB is a ratio of about
                // 3.2e-5. The floor of 1e-30 keeps the logarithm finite when the match is exact.
                EXPECT_LT(20.0 * std::log10(std::max(error, 1e-30) / top), -90.0) << "channel " << c;
            }
            // Per bin where the plain bounce is within 30 dB of its peak.
            const auto filteredSpectrum =
                spectrum(std::vector<float>(filtered[0].begin(), filtered[0].begin() + SEGMENT), N);
            const auto response = spectrum(impulseResponse(f, 1 << 15), N);
            int bins = 0;
            double worst = 0.0, worstHz = 0.0, worstExpected = 0.0;
            for (std::size_t b = 1; b <= N / 2; ++b) {
                const double expected = 20.0 * std::log10(std::abs(response[b]));
                // Below -60 dB the float output's rounding (and in the
                // cascades the limiter's distortion) sets what is measured.
                if (std::abs(plainSpectrum[b]) < peak * std::pow(10.0, -30.0 / 20.0) || expected < -60.0) {
                    continue;
                }
                // Dividing the magnitudes removes the click's own spectrum and leaves the filter's
                // gain. Phase drops out, so a shift from trimming at the first sound does not
                // matter.
                const double measured = 20.0 * std::log10(std::abs(filteredSpectrum[b]) / std::abs(plainSpectrum[b]));
                if (std::abs(measured - expected) > worst) {
                    worst = std::abs(measured - expected);
                    // Bin index to frequency, for the failure message: bin 1000 is about 1465 Hz.
                    worstHz = double(b) * RATE / double(N);
                    worstExpected = expected;
                }
                ++bins;
            }
            // Without enough bins passing the two limits, worst could stay at 0 and the check
            // below would pass having measured nothing.
            EXPECT_GT(bins, 500);
            EXPECT_LT(worst, 0.2) << "over " << bins << " bins, at " << worstHz << " Hz where the response is "
                                  << worstExpected << " dB";
        }
    }
}

} // namespace
} // namespace tmo::common_atoms
