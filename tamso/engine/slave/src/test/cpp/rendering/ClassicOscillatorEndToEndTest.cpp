// The classic oscillator in the real engine program: a native device on the
// master's chain of the render queue's small project whose contents are
// constants feeding classic oscillators into the audio-out proxy, bounced
// against the stand-in session and measured with an FFT of 2^15 frames of
// the file. Both instruction-set builds render the same contents.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "DeviceBounce.h"
#include "oscillator/Spectrum.h"
#include "startup/EngineProgramPath.h"
#include "tmo/common_atoms/ConstantValueAtom.h"
#include "tmo/common_atoms/SurgeClassicOscillatorAtom.h"
#include "tmo/common_atoms/TamsoCommonAtomsModule.h"
#include "tmo/core/AudioPort.h"
#include "tmo/core/SumAtom.h"
#include "tmo/core/TamsoCoreModule.h"
#include "tmo/device/DeviceChain.h"
#include "tmo/device/ProxyInPortComponent.h"

namespace tmo::common_atoms {
namespace {

using test::Spectrum;
using test::hzOf;
using tmo::test::Bounce;

// The bounce must run at this rate, because each Spectrum below turns its bins into hertz with it.
// Together with the FFT length it gives bins of 48000 / 32768, about 1.46 Hz.
constexpr double RATE = 48000.0;
constexpr std::size_t FFT_FRAMES = 1 << 15;

// Aggregate-initialised by the tests, so the field order matters: {69.0f, -1.0f} sets pitch and
// shape and leaves sub at 0. Pitch counts semitones with 69 at 440 Hz; shape 0 gives a sawtooth
// and -1 a square.
struct Voice {
    float pitch;
    float shape = 0.0f;
    float sub = 0.0f;
};

// constants -> one classic oscillator per voice -> (sum) -> audio-out.
void addOscillators(core::DeviceChain* chain, uint32_t& nextId, const std::vector<Voice>& voices,
                    std::vector<base::core::SmartPtr<modrix::core::ModelObject>>& held)
{
    core::TamsoCoreModule& m = *core::TamsoCoreModule::instance;
    TamsoCommonAtomsModule& a = *TamsoCommonAtomsModule::instance;
    tmo::test::ContentsMaker maker(nextId);
    auto constant = [&](double value) {
        auto* atom = maker.make<ConstantValueAtom>(a.constantValueAtomClass.get());
        atom->insertIntoOutPorts(maker.stereoPort(), 0);
        atom->setConstantValue(value);
        return atom;
    };
    std::vector<core::Component*> middle;
    std::vector<std::vector<core::Component*>> sources;
    std::vector<SurgeClassicOscillatorAtom*> oscillators;
    // One constant serves every voice, so it enters the list once, ahead of the loop.
    ConstantValueAtom* half = constant(0.5);
    middle.push_back(half);
    for (const Voice& v : voices) {
        ConstantValueAtom* pitch = constant(v.pitch);
        ConstantValueAtom* shape = constant(v.shape);
        ConstantValueAtom* sub = constant(v.sub);
        auto* osc = maker.make<SurgeClassicOscillatorAtom>(a.surgeClassicOscillatorAtomClass.get());
        // The five inports match the five entries pushed to the source list below; change both
        // together.
        for (int i = 0; i < 5; ++i) {
            osc->insertIntoInPorts(maker.stereoPort(), i);
        }
        osc->insertIntoOutPorts(maker.stereoPort(), 0);
        middle.insert(middle.end(), {pitch, shape, sub, osc});
        // Entry i feeds inport i, so the order is fixed. Inports 2 and 3 both take the shared 0.5,
        // and sub comes last.
        sources.push_back({pitch, shape, half, half, sub});
        oscillators.push_back(osc);
    }
    // Stays null for a single voice. Either way the list ends with the component that carries the
    // whole sound: the lone oscillator, or the sum.
    core::SumAtom* sum = nullptr;
    if (voices.size() > 1) {
        sum = maker.make<core::SumAtom>(m.sumAtomClass.get());
        for (std::size_t i = 0; i < voices.size(); ++i) {
            sum->insertIntoInPorts(maker.stereoPort(), int(i));
        }
        sum->insertIntoOutPorts(maker.stereoPort(), 0);
        middle.push_back(sum);
    }
    // Wiring waits for this callback, when every component already exists. The proxy argument goes
    // unused, since constants are the only sources here.
    maker.addDevice(chain, true, middle, [&](core::ProxyInPortComponent*) {
        for (core::Component* c : middle) {
            // Constants have no inports and get empty settings; the cast passes over the
            // oscillators and the sum, which are wired below.
            if (auto* k = dynamic_cast<ConstantValueAtom*>(c)) {
                k->setSettings(maker.settingsFrom({}));
            }
        }
        for (std::size_t i = 0; i < oscillators.size(); ++i) {
            oscillators[i]->setSettings(maker.settingsFrom(sources[i]));
        }
        if (sum != nullptr) {
            sum->setSettings(maker.settingsFrom({oscillators.begin(), oscillators.end()}));
        }
    });
    // The maker is local to this function, so the caller's list takes a reference to each object
    // to keep it alive after the return.
    held.insert(held.end(), maker.held.begin(), maker.held.end());
}

// The left channel of the bounce, 2^15 frames from a tenth of a second after the first sound.
std::vector<float> heldNote(const std::vector<Voice>& voices, const std::string& program)
{
    // Declared outside the callback so that the device's components live through the whole bounce
    // and not just its setup.
    std::vector<base::core::SmartPtr<modrix::core::ModelObject>> held;
    const Bounce b = tmo::test::bounce(program, [&](core::DeviceChain* chain, uint32_t& nextId) {
        addOscillators(chain, nextId, voices, held);
    });
    // These are EXPECTs because gtest's ASSERT macros need a function returning void.
    EXPECT_EQ(b.channels, 2) << b.log;
    EXPECT_TRUE(b.finished) << b.log;
    EXPECT_EQ(b.exitStatus, 0) << b.log;
    EXPECT_EQ(b.log.find("Abort in process"), std::string::npos) << b.log;
    const std::vector<float> left = test::channel(tmo::test::fromFirstSound(b.samples), 2, 0);
    const std::size_t from = 4800;
    // The note must sound for at least 4800 + 32768 = 37568 frames, about 0.78 seconds.
    if (left.size() < from + FFT_FRAMES) {
        ADD_FAILURE() << "only " << left.size() << " frames sound\n" << b.log;
        return {};
    }
    return std::vector<float>(left.begin() + std::ptrdiff_t(from), left.begin() + std::ptrdiff_t(from + FFT_FRAMES));
}

TEST(ClassicOscillatorEndToEnd, ASawtoothAt440HertzAliasesFortyDecibelsUnderItsFundamental)
{
    for (const std::string& program : tmo::test::enginePrograms()) {
        const std::vector<float> note = heldNote({{69.0f}}, program);
        ASSERT_EQ(note.size(), FFT_FRAMES);
        const Spectrum spectrum(note, RATE);
        EXPECT_NEAR(spectrum.peakFrequency(440.0, 10.0), 440.0, 0.5) << program;
        const double fundamental = spectrum.peakLevel(440.0, 10.0);
        const double margin = test::aliasMargin(spectrum, 440.0);
        EXPECT_GE(margin, 40.0) << program;
        // The PolyBLEP sawtooth has the same pitch, rate and length, so both margins come from the
        // same analysis. The stricter bound rules: a PolyBLEP margin of 35 dB would demand 43,
        // while one of 30 would leave the 40 dB floor in charge.
        const double blepMargin = test::aliasMargin(Spectrum(test::polyBlepSaw(440.0, RATE, FFT_FRAMES), RATE), 440.0);
        EXPECT_GE(margin, blepMargin + 8.0) << program << ": ours " << margin << " dB, PolyBLEP " << blepMargin;
        // The sawtooth's harmonics fall as 1/k.
        for (int k : {2, 3, 5}) {
            // Relative to the fundamental, so the mixer's gain cancels out. The expected drops are
            // about 6.0, 9.5 and 14.0 dB for harmonics 2, 3 and 5.
            EXPECT_NEAR(spectrum.peakLevel(440.0 * k, 5.0), fundamental - 20.0 * std::log10(double(k)), 0.5)
                << program << ", harmonic " << k;
        }
    }
}

TEST(ClassicOscillatorEndToEnd, ShapeAndSubChangeWhatSounds)
{
    // Shape -1: a square wave, its even harmonics 40 dB down.
    const Spectrum square(heldNote({{69.0f, -1.0f}}, tmo::test::engineProgram()), RATE);
    const double fundamental = square.peakLevel(440.0, 10.0);
    EXPECT_NEAR(square.peakFrequency(440.0, 10.0), 440.0, 0.5);
    // Runs over the even harmonics up to the 44th, at 19360 Hz.
    for (int k = 2; k * 440 < 20000; k += 2) {
        EXPECT_LE(square.peakLevel(440.0 * k, 3.0), fundamental - 40.0) << "harmonic " << k;
    }
    // Sub 1: the fundamental an octave lower.
    const Spectrum sub(heldNote({{69.0f, 0.0f, 1.0f}}, tmo::test::engineProgram()), RATE);
    EXPECT_NEAR(sub.peakFrequency(220.0, 10.0), 220.0, 0.5);
    // The loudest bin overall must be the one at 220 Hz, so a 440 Hz component that still
    // dominated would fail. The first four bins, below about 5.9 Hz, are left out to keep any
    // constant offset from counting.
    EXPECT_NEAR(*std::max_element(sub.decibels.begin() + 4, sub.decibels.end()), sub.peakLevel(220.0, 10.0), 0.01);
}

TEST(ClassicOscillatorEndToEnd, AChordOfThreeOscillatorsSoundsItsThreeFundamentals)
{
    // Three voices take the path through the sum atom. Their fundamentals, near 261.6, 329.6 and
    // 392.0 Hz, lie over 60 Hz apart, so the 6 Hz search ranges cannot pick up a neighbour.
    const Spectrum chord(heldNote({{60.0f}, {64.0f}, {67.0f}}, tmo::test::engineProgram()), RATE);
    for (float pitch : {60.0f, 64.0f, 67.0f}) {
        EXPECT_NEAR(chord.peakFrequency(hzOf(pitch), 6.0), hzOf(pitch), 0.5) << "pitch " << pitch;
    }
}

} // namespace
} // namespace tmo::common_atoms
