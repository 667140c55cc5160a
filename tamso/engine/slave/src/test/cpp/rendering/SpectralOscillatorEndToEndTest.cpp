// The spectral wavetable oscillator in both engine programs: a wavetable
// file of two frames (a sine; a band-limited sawtooth of 64 harmonics at
// 1/k) in the document's wavetable manager, and a native device on the
// master's chain of the render queue's small project whose contents are
// value atoms feeding the oscillator into the audio-out proxy, bounced
// against the stand-in session and measured with an FFT of 2^15 frames.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "ConstantSources.h"
#include "DeviceBounce.h"
#include "RenderedBounce.h"
#include "modrix/core/StringAttributeDefinition.h"
#include "oscillator/Spectrum.h"
#include "startup/EngineProgramPath.h"
#include "support/TempDir.h"
#include "tmo/common_atoms/ConstantBooleanValueAtom.h"
#include "tmo/common_atoms/ConstantIntegerValueAtom.h"
#include "tmo/common_atoms/ConstantValueAtom.h"
#include "tmo/common_atoms/SpectralWavetableQualityMode.h"
#include "tmo/common_atoms/TamsoCommonAtomsModule.h"
#include "tmo/core/AudioPort.h"
#include "tmo/core/BooleanPort.h"
#include "tmo/core/EngineWavetableManager.h"
#include "tmo/core/IntegerPort.h"
#include "tmo/core/Oversampling.h"
#include "tmo/core/TamsoCoreModule.h"
#include "tmo/device/DeviceChain.h"
#include "tmo/device/ProxyInPortComponent.h"
#include "tmo/document/TamsoDocument.h"
#include "tmo/oscillator/EngineWavetable.h"
#include "tmo/oscillator/SpectralWavetableOscillatorAtom.h"
#include "tmo/test/RequiredTargets.h"
#include "tmo/test/TrackDocument.h"
#include "tmo/test/WavetableFile.h"

namespace tmo::common_atoms {
namespace {

using test::Spectrum;
using tmo::test::Bounce;

constexpr double PI = 3.14159265358979323846;
constexpr double RATE = 48000.0;
constexpr std::size_t FFT_FRAMES = 1 << 15;
constexpr double MIDDLE_C = 261.6255653;
constexpr int SAW_HARMONICS = 64;

// Frame 0 a sine, frame 1 half a band-limited sawtooth (harmonic k at
// 0.5 / k), 2048 float samples each.
std::string writeWavetable(base::core::test::TempDir& dir)
{
    const std::string path = dir.file("sine-saw.wt");
    tmo::test::writeWavetableFile(path, 2048, 2, [](std::int32_t shape, std::int32_t i) {
        const double t = double(i) / 2048;
        double v = 0.0;
        if (shape == 0) {
            v = std::sin(2 * PI * t);
        } else {
            for (int k = 1; k <= SAW_HARMONICS; ++k) {
                v += 0.5 * std::sin(2 * PI * k * t) / k;
            }
        }
        return v;
    });
    return path;
}

struct Patch {
    std::string path;
    float position = 0.0f;
    float pitch = 0.0f;
    std::int32_t numerator = 1, denominator = 1;
    SpectralWavetableQualityMode* quality = SpectralWavetableQualityMode::Ultra;
    bool highQualitySine = true;
    // Module oversampling on ports at four times the rate.
    bool fourTimes = false;
};

// value atoms -> spectral oscillator -> audio-out, the wavetable in the document's manager.
void addOscillator(core::DeviceChain* chain, uint32_t& nextId, const Patch& patch,
                   std::vector<base::core::SmartPtr<modrix::core::ModelObject>>& held)
{
    core::TamsoCoreModule& m = *core::TamsoCoreModule::instance;
    TamsoCommonAtomsModule& a = *TamsoCommonAtomsModule::instance;
    tmo::test::ContentsMaker maker(nextId);
    core::EngineWavetable* wavetable = tmo::test::documentWavetable(maker, chain, patch.path);

    ConstantValueAtom* zero = tmo::test::audioConstant(maker, 0.0);
    ConstantValueAtom* one = tmo::test::audioConstant(maker, 1.0);
    ConstantValueAtom* position = tmo::test::audioConstant(maker, patch.position);
    ConstantValueAtom* pitch = tmo::test::audioConstant(maker, patch.pitch);
    ConstantIntegerValueAtom* numerator = tmo::test::integerConstant(maker, patch.numerator);
    ConstantIntegerValueAtom* denominator = tmo::test::integerConstant(maker, patch.denominator);
    ConstantIntegerValueAtom* unity = tmo::test::integerConstant(maker, 7);
    ConstantBooleanValueAtom* mirror = tmo::test::booleanConstant(maker, false);

    auto* osc = maker.make<SpectralWavetableOscillatorAtom>(a.spectralWavetableOscillatorAtomClass.get());
    tmo::test::storeRelationship(osc, "engine_wavetable", wavetable);
    osc->setQualityMode(patch.quality);
    osc->setHighQualitySine(patch.highQualitySine);
    if (patch.fourTimes) {
        osc->setModuleOversampling(true);
        osc->setOversampling(core::Oversampling::OS4X);
    }
    // position, pitch, phase modulation, numerator, denominator, transpose,
    // mirror, offset, gate, stretch, bank ratios, their indices, spread.
    const std::vector<core::Component*> sources{position, pitch, zero, numerator, denominator, zero, mirror, zero,
                                                zero,     one,   one,  one,       unity,       unity, zero};
    for (int i = 0; i < 15; ++i) {
        core::Port* port = i == 3 || i == 4 || i == 12 || i == 13 ? maker.make<core::Port>(m.integerPortClass.get())
                           : i == 6 ? maker.make<core::Port>(m.booleanPortClass.get())
                                    : static_cast<core::Port*>(maker.stereoPort());
        osc->insertIntoInPorts(port, i);
    }
    osc->insertIntoOutPorts(maker.stereoPort(), 0);
    tmo::test::addFedAtom(maker, chain, {zero, one, position, pitch, numerator, denominator, unity, mirror}, osc, sources);
    held.insert(held.end(), maker.held.begin(), maker.held.end());
}

Bounce render(const Patch& patch, const std::string& program)
{
    std::vector<base::core::SmartPtr<modrix::core::ModelObject>> held;
    const Bounce b = tmo::test::bounce(program, [&](core::DeviceChain* chain, uint32_t& nextId) {
        addOscillator(chain, nextId, patch, held);
    });
    tmo::test::expectRendered(b);
    return b;
}

// 2^15 frames of the left channel from a tenth of a second after the first sound.
std::vector<float> heldNote(const Bounce& b)
{
    const std::vector<float> from = tmo::test::fromFirstSound(b.samples);
    const std::size_t start = 4800;
    std::vector<float> mid;
    for (std::size_t i = start; i < start + FFT_FRAMES && 2 * i + 1 < from.size(); ++i) {
        mid.push_back(from[2 * i]);
    }
    if (mid.size() < FFT_FRAMES) {
        ADD_FAILURE() << "only " << mid.size() << " frames sound\n" << b.log;
        mid.assign(FFT_FRAMES, 0.0f);
    }
    return mid;
}

// The loudest bin farther than `guard` bins from each of `hz`, in dB under the loudest bin.
double loudestElsewhere(const Spectrum& s, const std::vector<double>& hz, double guard = 12.0)
{
    const double top = *std::max_element(s.decibels.begin() + 1, s.decibels.end());
    double loudest = -400.0;
    for (std::size_t i = 4; i < s.decibels.size(); ++i) {
        const double f = double(i) * s.binHz();
        const bool near = std::any_of(hz.begin(), hz.end(), [&](double h) { return std::fabs(f - h) <= guard * s.binHz(); });
        if (!near) {
            loudest = std::max(loudest, s.decibels[i]);
        }
    }
    return loudest - top;
}

// Harmonics 1 .. `count` of `hz` at 1/k, measured as the renders are.
Spectrum sawReference(double hz, int count)
{
    std::vector<float> sum(FFT_FRAMES);
    for (std::size_t i = 0; i < sum.size(); ++i) {
        double v = 0.0;
        for (int k = 1; k <= count; ++k) {
            v += std::sin(2 * PI * k * hz * double(i) / RATE) / k;
        }
        sum[i] = float(v);
    }
    return Spectrum(sum, RATE);
}

double relativeLevel(const Spectrum& s, double hz, int k)
{
    return s.peakLevel(k * hz, 5.0) - s.peakLevel(hz, 5.0);
}

TEST(SpectralOscillatorEndToEnd, PositionZeroPlaysOnePartialAtThePitchAndRatioGivenInBothPrograms)
{
    base::core::test::TempDir dir;
    const std::string path = writeWavetable(dir);
    for (const std::string& program : tmo::test::enginePrograms()) {
        const Spectrum sine(heldNote(render({path}, program)), RATE);
        EXPECT_NEAR(sine.peakFrequency(MIDDLE_C, 10.0), MIDDLE_C, 0.01) << program;
        EXPECT_LT(loudestElsewhere(sine, {MIDDLE_C}), -90.0) << program;
        // At the level of a unit sine measured alike.
        std::vector<float> unit(FFT_FRAMES);
        for (std::size_t i = 0; i < unit.size(); ++i) {
            unit[i] = float(std::sin(2 * PI * MIDDLE_C * double(i) / RATE));
        }
        EXPECT_NEAR(sine.peakLevel(MIDDLE_C, 10.0), Spectrum(unit, RATE).peakLevel(MIDDLE_C, 10.0), 0.01) << program;
    }
    const struct {
        float pitch;
        std::int32_t numerator, denominator;
        double hz;
    } rows[] = {{0.1f, 1, 1, 2 * MIDDLE_C}, {0.0f, 3, 2, 1.5 * MIDDLE_C}};
    for (const std::string& program : tmo::test::enginePrograms()) {
        for (const auto& r : rows) {
            Patch patch{path};
            patch.pitch = r.pitch;
            patch.numerator = r.numerator;
            patch.denominator = r.denominator;
            const Spectrum s(heldNote(render(patch, program)), RATE);
            EXPECT_NEAR(s.peakFrequency(r.hz, 10.0), r.hz, 0.01) << program << " " << r.hz;
        }
    }
}

TEST(SpectralOscillatorEndToEnd, PositionOnePlaysTheSawtoothsHarmonicsAtOneOverKInBothPrograms)
{
    base::core::test::TempDir dir;
    const std::string path = writeWavetable(dir);
    const Spectrum reference = sawReference(MIDDLE_C, SAW_HARMONICS);
    for (const std::string& program : tmo::test::enginePrograms()) {
        Patch patch{path};
        patch.position = 1.0f;
        const Spectrum saw(heldNote(render(patch, program)), RATE);
        for (int k : {2, 3, 4, 5, 7, 10, 16, 33, 64}) {
            EXPECT_NEAR(relativeLevel(saw, MIDDLE_C, k), relativeLevel(reference, MIDDLE_C, k), 0.1)
                << program << " harmonic " << k;
        }
        std::vector<double> harmonics;
        for (int k = 1; k <= SAW_HARMONICS; ++k) {
            harmonics.push_back(k * MIDDLE_C);
        }
        EXPECT_LT(loudestElsewhere(saw, harmonics), -90.0) << program;
    }
}

TEST(SpectralOscillatorEndToEnd, NothingSoundsAboveTheWindowsNyquistLimitInBothPrograms)
{
    // Five octaves up: harmonics from the third lie above half the rate of
    // computed values and are silenced, with nothing folded back.
    base::core::test::TempDir dir;
    Patch patch{writeWavetable(dir)};
    patch.position = 1.0f;
    patch.pitch = 0.5f;
    const double f = 32 * MIDDLE_C;
    const Spectrum reference = sawReference(f, 2);
    for (const std::string& program : tmo::test::enginePrograms()) {
        const Spectrum s(heldNote(render(patch, program)), RATE);
        EXPECT_NEAR(s.peakFrequency(f, 10.0), f, 0.1) << program;
        EXPECT_NEAR(relativeLevel(s, f, 2), relativeLevel(reference, f, 2), 0.1) << program;
        EXPECT_LT(loudestElsewhere(s, {f, 2 * f}), -90.0) << program;
    }
}

TEST(SpectralOscillatorEndToEnd, TheFastSineAddsItsParabolasOddHarmonicsInBothPrograms)
{
    base::core::test::TempDir dir;
    const std::string path = writeWavetable(dir);
    // The parabolas' closed form sampled at the fundamental, measured alike:
    // the level of harmonic k under the fundamental wherever its bin falls.
    std::vector<float> parabolas(FFT_FRAMES);
    for (std::size_t i = 0; i < parabolas.size(); ++i) {
        double f = MIDDLE_C * double(i) / RATE;
        f -= std::floor(f);
        parabolas[i] = float(f < 0.5 ? 16 * f * (0.5 - f) : -16 * (f - 0.5) * (1 - f));
    }
    const Spectrum reference(parabolas, RATE);
    EXPECT_NEAR(relativeLevel(reference, MIDDLE_C, 3), -28.63, 0.6);
    for (const std::string& program : tmo::test::enginePrograms()) {
        Patch polynomial{path};
        Patch fast{path};
        fast.highQualitySine = false;
        const Spectrum p(heldNote(render(polynomial, program)), RATE);
        const Spectrum f(heldNote(render(fast, program)), RATE);
        EXPECT_NEAR(f.peakFrequency(MIDDLE_C, 10.0), MIDDLE_C, 0.01) << program;
        // 32 / pi^3 over the polynomial's crest of 1.0000144.
        EXPECT_NEAR(f.peakLevel(MIDDLE_C, 5.0) - p.peakLevel(MIDDLE_C, 5.0), 0.274, 0.1) << program;
        for (int k : {3, 5}) {
            EXPECT_NEAR(relativeLevel(f, MIDDLE_C, k), relativeLevel(reference, MIDDLE_C, k), 0.1)
                << program << " harmonic " << k;
        }
        for (int k = 2; k <= 8; ++k) {
            if (k % 2 == 0) {
                EXPECT_LT(relativeLevel(f, MIDDLE_C, k), -90.0) << program << " harmonic " << k;
            }
            EXPECT_LT(relativeLevel(p, MIDDLE_C, k), -90.0) << program << " polynomial harmonic " << k;
        }
    }
}

// The device's converter back to the master's rate keeps the first frame of
// every four without filtering: the window's first frame, where Normal puts
// four times the window's mean. So the level stands 20 log10(4) dB above the
// Ultra render's, which a filtering converter would bring to 0.
TEST(SpectralOscillatorEndToEnd, NormalWithModuleOversamplingOnFourTimesPortsKeepsUltrasPitch)
{
    base::core::test::TempDir dir;
    const std::string path = writeWavetable(dir);
    for (const std::string& program : tmo::test::enginePrograms()) {
        Patch ultra{path};
        Patch normal{path};
        normal.quality = SpectralWavetableQualityMode::Normal;
        normal.fourTimes = true;
        const Spectrum u(heldNote(render(ultra, program)), RATE);
        const Spectrum n(heldNote(render(normal, program)), RATE);
        EXPECT_NEAR(n.peakFrequency(MIDDLE_C, 10.0), MIDDLE_C, 0.01) << program;
        EXPECT_NEAR(n.peakLevel(MIDDLE_C, 5.0) - u.peakLevel(MIDDLE_C, 5.0), 20.0 * std::log10(4.0), 0.1) << program;
    }
}

} // namespace
} // namespace tmo::common_atoms
