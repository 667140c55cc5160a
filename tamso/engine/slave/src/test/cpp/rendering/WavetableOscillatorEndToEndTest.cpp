// The wavetable oscillator in the real engine program: a wavetable file (a
// sine, a sawtooth and a square of 2048 samples) in the document's wavetable
// manager, and a native device on the master's chain of the render queue's
// small project whose contents are constants feeding a wavetable oscillator
// into the audio-out proxy, bounced against the stand-in session and measured
// with an FFT of 2^15 frames of the file.

#include <gtest/gtest.h>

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
#include "tmo/common_atoms/TamsoCommonAtomsModule.h"
#include "tmo/core/AudioPort.h"
#include "tmo/core/BooleanPort.h"
#include "tmo/core/EngineWavetableManager.h"
#include "tmo/core/IntegerPort.h"
#include "tmo/core/TamsoCoreModule.h"
#include "tmo/device/DeviceChain.h"
#include "tmo/device/ProxyInPortComponent.h"
#include "tmo/document/TamsoDocument.h"
#include "tmo/oscillator/EngineWavetable.h"
#include "tmo/oscillator/WavetableOscillatorAtom.h"
#include "tmo/test/RequiredTargets.h"
#include "tmo/test/TrackDocument.h"
#include "tmo/test/WavetableFile.h"

namespace tmo::common_atoms {
namespace {

using test::Spectrum;
using tmo::test::Bounce;

constexpr double PI = 3.14159265358979323846;
constexpr double RATE = 48000.0;
// At 48000 Hz these frames span about 0.68 s and give bins about 1.46 Hz wide.
constexpr std::size_t FFT_FRAMES = 1 << 15;
// Nine semitones below A at 440 Hz: 440 * 2^(-9/12).
constexpr double MIDDLE_C = 261.6255653;

// Sine, sawtooth (1 - 2t), square, `size` float samples each.
std::string writeWavetable(base::core::test::TempDir& dir, std::int32_t size)
{
    // The size is part of the name, so tables of different sizes can share one directory.
    const std::string path = dir.file(("three-" + std::to_string(size) + ".wt").c_str());
    tmo::test::writeWavetableFile(path, size, 3, [&](std::int32_t shape, std::int32_t i) {
        const double t = double(i) / size;
        // t stays below 1, so the sawtooth falls from 1 to just above -1. Its harmonics stand at
        // 2/pi * 1/k, all in phase, which is the shape the sawtooth test compares against.
        return shape == 0 ? float(std::sin(2 * PI * t)) : shape == 1 ? float(1.0 - 2.0 * t) : (t < 0.5 ? 0.5f : -0.5f);
    });
    return path;
}

// The tests fill this by position, as in {path, 0.0f, 0.0f, 3, 1.0f} for three voices detuned by
// 1, so reordering the fields silently changes what they render.
struct Setup {
    std::string path;
    // In semitones from middle C: 12 doubles the frequency.
    float pitch = 0.0f;
    // Runs across the three frames: 0 is the sine, 0.5 the sawtooth in the middle.
    float position = 0.0f;
    std::int32_t voices = 1;
    // In semitones: with three voices, 1 puts them at -1, 0 and +1 around the pitch.
    float detune = 0.0f;
};

// constants -> wavetable oscillator -> audio-out, the wavetable in the document's manager.
void addOscillator(core::DeviceChain* chain, uint32_t& nextId, const Setup& setup,
                   std::vector<base::core::SmartPtr<modrix::core::ModelObject>>& held)
{
    core::TamsoCoreModule& m = *core::TamsoCoreModule::instance;
    TamsoCommonAtomsModule& a = *TamsoCommonAtomsModule::instance;
    tmo::test::ContentsMaker maker(nextId);
    core::EngineWavetable* wavetable = tmo::test::documentWavetable(maker, chain, setup.path);

    ConstantValueAtom* zero = tmo::test::audioConstant(maker, 0.0);
    ConstantValueAtom* one = tmo::test::audioConstant(maker, 1.0);
    ConstantValueAtom* position = tmo::test::audioConstant(maker, setup.position);
    ConstantValueAtom* pitch = tmo::test::audioConstant(maker, setup.pitch);
    ConstantValueAtom* detune = tmo::test::audioConstant(maker, setup.detune);
    ConstantIntegerValueAtom* unit = tmo::test::integerConstant(maker, 1);
    ConstantIntegerValueAtom* voices = tmo::test::integerConstant(maker, setup.voices);
    ConstantBooleanValueAtom* mirror = tmo::test::booleanConstant(maker, false);

    auto* osc = maker.make<WavetableOscillatorAtom>(a.wavetableOscillatorAtomClass.get());
    tmo::test::storeRelationship(osc, "engine_wavetable", wavetable);
    // The index here is the index of the in port fed. One constant may feed several ports, as zero
    // does for 1, 2, 7 and 8.
    const std::vector<core::Component*> sources{position, zero, zero, unit, unit, pitch,
                                                mirror,   zero, zero, voices, detune, one};
    // Each port's class has to suit the source at the same index: integers at 3, 4 and 9, the
    // boolean at 6, stereo audio elsewhere. Moving a source means changing these indices too.
    for (int i = 0; i < 12; ++i) {
        core::Port* port = i == 3 || i == 4 || i == 9 ? maker.make<core::Port>(m.integerPortClass.get())
                           : i == 6                   ? maker.make<core::Port>(m.booleanPortClass.get())
                                                      : static_cast<core::Port*>(maker.stereoPort());
        osc->insertIntoInPorts(port, i);
    }
    osc->insertIntoOutPorts(maker.stereoPort(), 0);
    // The braced list names each constant once, however many ports it feeds.
    tmo::test::addFedAtom(maker, chain, {zero, one, position, pitch, detune, unit, voices, mirror}, osc, sources);
    // The maker goes away on return, so the caller takes over its references to the objects just
    // built.
    held.insert(held.end(), maker.held.begin(), maker.held.end());
}

Bounce render(const Setup& setup, const std::string& program)
{
    // Declared outside the callback so that the device's objects stay referenced until the bounce
    // has finished.
    std::vector<base::core::SmartPtr<modrix::core::ModelObject>> held;
    const Bounce b = tmo::test::bounce(program, [&](core::DeviceChain* chain, uint32_t& nextId) {
        addOscillator(chain, nextId, setup, held);
    });
    tmo::test::expectRendered(b);
    return b;
}

// 2^15 frames of left plus right from a tenth of a second after the first sound.
std::vector<float> heldNote(const Bounce& b)
{
    const std::vector<float> from = tmo::test::fromFirstSound(b.samples);
    const std::size_t start = 4800;
    std::vector<float> mid;
    // Samples are interleaved left and right, so frame i needs index 2 * i + 1 to exist before it
    // is read.
    for (std::size_t i = start; i < start + FFT_FRAMES && 2 * i + 1 < from.size(); ++i) {
        // Equal channels come out at double level here. The tests read only frequencies and levels
        // relative to the fundamental, which this leaves unchanged.
        mid.push_back(from[2 * i] + from[2 * i + 1]);
    }
    // A short render is recorded as a failure without stopping the test, and silence of full
    // length keeps the spectrum's input at 2^15 frames.
    if (mid.size() < FFT_FRAMES) {
        ADD_FAILURE() << "only " << mid.size() << " frames sound\n" << b.log;
        mid.assign(FFT_FRAMES, 0.0f);
    }
    return mid;
}

TEST(WavetableOscillatorEndToEnd, PitchZeroSoundsMiddleCAndTwelveTheOctaveAbove)
{
    base::core::test::TempDir dir;
    const std::string path = writeWavetable(dir, 2048);
    for (const std::string& program : tmo::test::enginePrograms()) {
        const Spectrum sine(heldNote(render({path, 0.0f}, program)), RATE);
        // Middle C falls at bin 178.6, and the nearest bin centre is about 0.6 Hz off, so this
        // tolerance relies on the peak being estimated between bins.
        EXPECT_NEAR(sine.peakFrequency(MIDDLE_C, 10.0), MIDDLE_C, 0.1) << program;
    }
    const Spectrum octave(heldNote(render({path, 12.0f}, tmo::test::engineProgram())), RATE);
    EXPECT_NEAR(octave.peakFrequency(2 * MIDDLE_C, 10.0), 2 * MIDDLE_C, 0.1);
}

TEST(WavetableOscillatorEndToEnd, PositionOneHalfPlaysTheSawtoothsHarmonics)
{
    base::core::test::TempDir dir;
    const Spectrum saw(heldNote(render({writeWavetable(dir, 2048), 0.0f, 0.5f}, tmo::test::engineProgram())), RATE);
    // A sum of sines at 1/k, measured alike.
    std::vector<float> sum(FFT_FRAMES);
    for (std::size_t i = 0; i < sum.size(); ++i) {
        double v = 0.0;
        // The fortieth harmonic lies near 10.5 kHz, well under half the rate, so the reference has
        // no aliasing of its own.
        for (int k = 1; k <= 40; ++k) {
            v += std::sin(2 * PI * k * MIDDLE_C * double(i) / RATE) / k;
        }
        sum[i] = float(v);
    }
    const Spectrum reference(sum, RATE);
    for (int k : {2, 3, 4, 5, 7}) {
        // Taking levels relative to the fundamental cancels the overall gain, so the file's 2/pi
        // factor and the summed channels drop out. Harmonic 2 is expected near -6 dB, harmonic 4
        // near -12 dB.
        const double ours = saw.peakLevel(k * MIDDLE_C, 5.0) - saw.peakLevel(MIDDLE_C, 5.0);
        const double expected = reference.peakLevel(k * MIDDLE_C, 5.0) - reference.peakLevel(MIDDLE_C, 5.0);
        EXPECT_NEAR(ours, expected, 0.2) << "harmonic " << k;
    }
}

TEST(WavetableOscillatorEndToEnd, ThreeFlatVoicesDetunedBySemitoneSoundASemitoneApart)
{
    base::core::test::TempDir dir;
    const Spectrum spectrum(heldNote(render({writeWavetable(dir, 2048), 0.0f, 0.0f, 3, 1.0f},
                                            tmo::test::engineProgram())),
                            RATE);
    // About 246.9, 261.6 and 277.2 Hz. The peaks are some 15 Hz apart, so the search is narrower
    // than in the other tests to keep each one clear of its neighbours.
    for (double hz : {MIDDLE_C * std::pow(2.0, -1.0 / 12), MIDDLE_C, MIDDLE_C * std::pow(2.0, 1.0 / 12)}) {
        EXPECT_NEAR(spectrum.peakFrequency(hz, 4.0), hz, 0.1);
    }
}

TEST(WavetableOscillatorEndToEnd, ACycleOfTwelveSamplesIsRefusedOnceAndStaysSilent)
{
    base::core::test::TempDir dir;
    const Bounce b = render({writeWavetable(dir, 12)}, tmo::test::engineProgram());
    std::size_t lines = 0;
    // Searching again from at + 1 counts every occurrence, so a refusal logged repeatedly would
    // fail the check for one.
    for (std::size_t at = b.log.find("Wavetable cycle size 12"); at != std::string::npos;
         at = b.log.find("Wavetable cycle size 12", at + 1)) {
        ++lines;
    }
    EXPECT_EQ(lines, 1u) << b.log;
    // Without this, an empty render would pass the silence loop below unchecked.
    ASSERT_FALSE(b.samples.empty());
    for (float v : b.samples) {
        ASSERT_EQ(v, 0.0f);
    }
}

} // namespace
} // namespace tmo::common_atoms
