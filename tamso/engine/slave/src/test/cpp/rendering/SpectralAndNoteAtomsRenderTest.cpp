// Offline renders of the real engine program: note atoms before the voices
// of the compiled sine instrument (AtomInstruments.h), an FFT -> IFFT pair
// after its combiner, a vibrato atom into the out proxy, and an oversampled
// compiled source brought to the engine rate by the resampler atom at three
// qualities, each reporting its latency to the stand-in.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "AtomInstruments.h"
#include "ConstantSources.h"
#include "dsp/HighQualityRealtimeResampler.h"
#include "dsp/LowLatencyFIRResampler.h"
#include "modrix/core/BoolAttributeDefinition.h"
#include "oscillator/Spectrum.h"
#include "startup/EngineProgramPath.h"
#include "support/TempDir.h"
#include "tmo/common_atoms/ConstantIntegerValueAtom.h"
#include "tmo/common_atoms/ConstantValueAtom.h"
#include "tmo/common_atoms/DiatonicNoteTransposeAtom.h"
#include "tmo/common_atoms/NotePitchAtom.h"
#include "tmo/common_atoms/OversamplingQuality.h"
#include "tmo/common_atoms/TamsoCommonAtomsModule.h"
#include "tmo/common_atoms/VibratoDelaytimeModulationAtom.h"
#include "tmo/component/Port.h"
#include "tmo/core/AudioPort.h"
#include "tmo/core/IntegerPort.h"
#include "tmo/core/NotePortBase.h"
#include "tmo/core/Oversampling.h"
#include "tmo/core/TamsoCoreModule.h"
#include "tmo/core/WindowFunction.h"
#include "tmo/document/TamsoDocument.h"
#include "tmo/master/Metronome.h"
#include "tmo/math/FftAtom.h"
#include "tmo/math/IfftAtom.h"
#include "tmo/math/ZinthAtom.h"
#include "tmo/resampling/ResamplerAtom.h"
#include "tmo/test/TrackDocument.h"
#include "tmo/track/Track.h"

namespace tmo::common_atoms {
namespace {

using base::core::SmartPtr;
using test::Spectrum;

// Frames per second of the renders. With the 2^15-frame windows used below, one FFT bin is 48000 /
// 32768, about 1.46 Hz, so the 0.5 Hz tolerances rest on the peak search finding a frequency
// between bins.
constexpr double RATE = 48000.0;

// Copies `count` frames starting at `from` and always returns exactly `count` values: where the
// source ends early, the rest stays zero. Zeros would blur a spectrum without any error, so the
// tests assert the length of the render before they slice it.
std::vector<float> slice(const std::vector<float>& left, std::size_t from, std::size_t count)
{
    std::vector<float> out(count, 0.0f);
    for (std::size_t i = 0; i < count && from + i < left.size(); ++i) {
        out[i] = left[from + i];
    }
    return out;
}

// The module singleton that holds the class objects `make` needs. It is dereferenced directly, so
// the module must be initialised before a test body asks for a class.
TamsoCommonAtomsModule& atoms()
{
    return *TamsoCommonAtomsModule::instance;
}

// The port's kind comes from the class object, not from the C++ type, which is the plain `Port`.
// Besides note connections, the FFT test uses this port between the forward and the inverse
// transform.
core::Port* notePort(tmo::test::ContentsMaker& maker)
{
    return maker.make<core::Port>(core::TamsoCoreModule::instance->notePortClass.get());
}

core::Port* integerPort(tmo::test::ContentsMaker& maker)
{
    // As with the note port, a plain `Port` whose class object makes it an integer port. Integer
    // inports need it where audio-rate parameters take a stereo port.
    return maker.make<core::Port>(core::TamsoCoreModule::instance->integerPortClass.get());
}

// The instrument track at unity in the centre, the metronome off: what its
// chain makes is the render.
void playInstrumentTrackAlone(modrix::core::ModelObject& document, tmo::test::MilestoneProject& project)
{
    core::Metronome* metronome = static_cast<core::TamsoDocument&>(document).getMetronome();
    tmo::test::member<modrix::core::BoolAttributeDefinition>(metronome, "metronome_enabled")
        ->storeValue(metronome, false);
    project.instrument->setActive(true);
    tmo::test::setUnityInTheCentre(project.instrument);
}

// The compiled instrument's render with `stages`, its left channel.
std::vector<float> renderInstrument(const std::string& program, const tmo::test::MakeStages& stages, std::string& log)
{
    // Lives until the function returns, so the instrument's entry file at this path outlasts the
    // engine run that uses it. Each call has its own directory, so renders with different stages
    // can't share an entry.
    base::core::test::TempDir directory;
    // Declared outside the callback so that the model objects made there stay referenced after it
    // returns, while the render goes on.
    std::vector<SmartPtr<modrix::core::ModelObject>> held;
    const tmo::test::Bounce b = tmo::test::renderOffline(
        program, [&](modrix::core::ModelObject& document, tmo::test::MilestoneProject& project) {
            tmo::test::playZinthInstrument(document, project, directory.file("sine.entry"), held,
                                           core::RootGenericModuleProcessingStrategy::straight, stages);
        });
    // Handed out before the checks, so that a caller whose own assertion fails can print the log
    // of this run.
    log = b.log;
    EXPECT_EQ(b.exitStatus, 0) << b.log;
    EXPECT_TRUE(b.finished) << b.log;
    EXPECT_EQ(b.log.find("Abort in process"), std::string::npos) << b.log;
    // A render that isn't stereo gives an empty vector. The checks above are non-fatal and let
    // execution continue, so the callers' length assertions are what stop a test in that case.
    return b.channels == 2 ? test::channel(b.samples, 2, 0) : std::vector<float>{};
}

TEST(SpectralAndNoteAtomsRender, NoteAtomsBeforeTheVoicesTransposeByDegreesAndRepitch)
{
    for (const std::string& program : tmo::test::enginePrograms()) {
        SCOPED_TRACE(program);
        // Builds the stage on demand with the maker it is given, because the atom, its ports and
        // its constants must belong to the same document as the instrument they are placed in.
        const auto diatonic = [](tmo::test::ContentsMaker& maker) {
            tmo::test::InstrumentStages stages;
            auto* atom = maker.make<DiatonicNoteTransposeAtom>(atoms().diatonicNoteTransposeAtomClass.get());
            atom->insertIntoInPorts(notePort(maker), 0);
            atom->insertIntoInPorts(integerPort(maker), 1);
            // Seven audio inports, 2 to 8, one for each step of the scale; the index is offset by
            // the note inport 0 and the integer inport 1.
            for (int i = 0; i < 7; ++i) {
                atom->insertIntoInPorts(maker.stereoPort(), std::uint64_t(2 + i));
            }
            atom->insertIntoInPorts(integerPort(maker), 9);
            atom->insertIntoInPorts(integerPort(maker), 10);
            atom->insertIntoOutPorts(notePort(maker), 0);
            // The sources are pushed in the order of inports 1 to 10: one integer, seven audio,
            // two integers. The note inport 0 has no entry here. A source added or moved must keep
            // this order in step with the port kinds above.
            stages.noteSources.push_back(tmo::test::integerConstant(maker, 0));
            // The steps of a major scale in semitones. They add up to 12, so the pattern repeats
            // at the octave: from key 60 it gives 60, 62, 64, 65, 67, 69, 71, 72.
            for (int interval : {2, 2, 1, 2, 2, 2, 1}) {
                stages.noteSources.push_back(tmo::test::audioConstant(maker, interval));
            }
            stages.noteSources.push_back(tmo::test::integerConstant(maker, 2));
            stages.noteSources.push_back(tmo::test::integerConstant(maker, 1));
            // Each source here is itself a constant, so both lists are the same. The copy has to
            // come after the last push, or the later constants would be missing from it.
            stages.noteConstants = stages.noteSources;
            stages.noteAtom = atom;
            return stages;
        };
        const auto pitch = [](tmo::test::ContentsMaker& maker) {
            tmo::test::InstrumentStages stages;
            auto* atom = maker.make<NotePitchAtom>(atoms().notePitchAtomClass.get());
            atom->insertIntoInPorts(notePort(maker), 0);
            atom->insertIntoInPorts(maker.stereoPort(), 1);
            atom->insertIntoOutPorts(notePort(maker), 0);
            // A fractional shift in semitones, chosen so that a result rounded to a whole key can
            // be told apart in the spectrum.
            stages.noteSources.push_back(tmo::test::audioConstant(maker, 1.3));
            stages.noteConstants = stages.noteSources;
            stages.noteAtom = atom;
            return stages;
        };
        std::string log;
        const std::vector<float> moved = renderInstrument(program, diatonic, log);
        // The window starts 2,048 frames in, past the onset, and needs 2^15 frames after that:
        // 34,816 in total. A shorter render would be padded with zeros by `slice`.
        ASSERT_GT(moved.size(), 2048u + (1u << 15)) << log;
        const Spectrum degrees(slice(moved, 2048, 1 << 15), RATE);
        // Keys 62 and 65, the scale's next notes above 60 and 64. One moves by two semitones and
        // the other by one, so a fixed chromatic transposition of those two keys couldn't produce
        // both.
        for (double hz : {293.66, 349.23}) {
            EXPECT_NEAR(degrees.peakFrequency(hz, 10.0), hz, 0.5) << log;
        }
        const std::vector<float> tuned = renderInstrument(program, pitch, log);
        ASSERT_GT(tuned.size(), 2048u + (1u << 15)) << log;
        const Spectrum shifted(slice(tuned, 2048, 1 << 15), RATE);
        // Key 60 is 261.63 Hz, and 261.63 · 2^(1.3/12) = 282.03 Hz. A shift rounded to one
        // semitone would give 277.18 Hz, which is inside the search range but far outside the
        // tolerance.
        EXPECT_NEAR(shifted.peakFrequency(282.03, 5.0), 282.03, 0.5) << log;
    }
}

TEST(SpectralAndNoteAtomsRender, AnFftIfftPairAfterTheCombinerGivesTheSoundBackOneFrameLate)
{
    for (const std::string& program : tmo::test::enginePrograms()) {
        SCOPED_TRACE(program);
        std::string log;
        // Rendered once per program without extra stages, and compared with both transform setups
        // below. The same instrument must play in each render for a frame-by-frame comparison to
        // mean anything.
        const std::vector<float> reference = renderInstrument(program, {}, log);
        ASSERT_FALSE(reference.empty()) << log;
        struct Row {
            std::int32_t order;
            double overlap;
            core::WindowFunction* window;
            bool root;
            // In frames: how late the pair's output is, and the first output frame to compare.
            // `from` must not be less than `delay`, because the unsigned `i - row.delay` would
            // wrap around.
            std::size_t delay, from;
        };
        // The delay is one transform frame, 2^10 = 1024 or 2^5 = 32. In the first row the root of
        // the Hanning window is applied on both sides, which multiplies to a full Hanning window,
        // and copies half a frame apart add up to one; its comparison starts another half frame
        // (512) later. In the second row the rectangular frames don't overlap, so each sample is
        // covered once.
        const Row rows[] = {{10, 0.5, core::WindowFunction::Hanning, true, 1024, 1536},
                            {5, 0.0, core::WindowFunction::Rectangular, false, 32, 32}};
        for (const Row& row : rows) {
            SCOPED_TRACE(row.order);
            const auto pair = [&](tmo::test::ContentsMaker& maker) {
                tmo::test::InstrumentStages stages;
                auto* forward = maker.make<FftAtom>(atoms().fftAtomClass.get());
                forward->insertIntoInPorts(maker.stereoPort(), 0);
                forward->insertIntoOutPorts(notePort(maker), 0);
                auto* inverse = maker.make<IfftAtom>(atoms().ifftAtomClass.get());
                inverse->insertIntoInPorts(notePort(maker), 0);
                inverse->insertIntoOutPorts(maker.stereoPort(), 0);
                // Both atoms need the same order, window and root setting, since the
                // reconstruction depends on the product of the two windows. The overlap is set on
                // the forward atom alone.
                for (AbstractFftAtom* atom :
                     {static_cast<AbstractFftAtom*>(forward), static_cast<AbstractFftAtom*>(inverse)}) {
                    atom->setEffectiveFftOrder(row.order);
                    atom->setWindowFunction(row.window);
                    atom->setWindowSqrt(row.root);
                }
                forward->setOverlap(row.overlap);
                // Listed in signal order: the forward transform has to come before its inverse.
                stages.after = {forward, inverse};
                return stages;
            };
            const std::vector<float> out = renderInstrument(program, pair, log);
            // Equal lengths keep the index into `reference` in range. They also mean the delay
            // pushes the last `delay` frames of the reference past the end, where they aren't
            // compared.
            ASSERT_EQ(out.size(), reference.size()) << log;
            double worst = 0.0;
            std::size_t at = 0;
            for (std::size_t i = row.from; i < out.size(); ++i) {
                const double error = std::fabs(double(out[i]) - double(reference[i - row.delay]));
                if (error > worst) {
                    worst = error;
                    at = i;
                }
            }
            // The largest absolute error of a single frame, not an average, so one bad frame at a
            // block or transform boundary is enough to fail; `at` tells where it was.
            EXPECT_LT(worst, 1e-5) << "at frame " << at;
        }
    }
}

TEST(SpectralAndNoteAtomsRender, AVibratoAtomDrawsItsTriangleIntoTheOutProxy)
{
    for (const std::string& program : tmo::test::enginePrograms()) {
        SCOPED_TRACE(program);
        std::vector<SmartPtr<modrix::core::ModelObject>> held;
        const tmo::test::Bounce b = tmo::test::renderOffline(
            program, [&](modrix::core::ModelObject& document, tmo::test::MilestoneProject& project) {
                playInstrumentTrackAlone(document, project);
                std::uint32_t nextId = 90000;
                tmo::test::ContentsMaker maker(nextId);
                auto* vibrato =
                    maker.make<VibratoDelaytimeModulationAtom>(atoms().vibratoDelaytimeModulationAtomClass.get());
                vibrato->insertIntoInPorts(maker.stereoPort(), 0);
                vibrato->insertIntoInPorts(maker.stereoPort(), 1);
                vibrato->insertIntoOutPorts(maker.stereoPort(), 0);
                core::Component* rate = tmo::test::audioConstant(maker, 5.0);
                // The rate and the depth are given in inport order, 0 and 1. They are passed to
                // `addFedAtom` twice, once as components to place in the device and once as the
                // sources of the atom's inports.
                core::Component* depth = tmo::test::audioConstant(maker, 1.0);
                tmo::test::addFedAtom(maker, project.instrument->getDeviceChain(), {rate, depth}, vibrato,
                                      {rate, depth});
                // The maker ends with this callback, so its references are copied out to keep the
                // objects alive for the rest of the render.
                held.insert(held.end(), maker.held.begin(), maker.held.end());
            });
        ASSERT_EQ(b.exitStatus, 0) << b.log;
        ASSERT_EQ(b.channels, 2) << b.log;
        const std::vector<float> y = test::channel(b.samples, 2, 0);
        // More than one second, which at a rate of 5 holds about five periods of the triangle.
        ASSERT_GT(y.size(), 48000u) << b.log;
        float peak = 0.0f, trough = 0.0f;
        std::vector<std::size_t> rising;
        for (std::size_t i = 1; i < y.size(); ++i) {
            peak = std::max(peak, y[i]);
            trough = std::min(trough, y[i]);
            // Counts a crossing at the first frame that is no longer negative. A sample of exactly
            // zero counts once: in -0.1, 0, 0.1 only the zero is recorded.
            if (y[i - 1] < 0.0f && y[i] >= 0.0f) {
                rising.push_back(i);
            }
        }
        EXPECT_NEAR(peak, 0.00289, 2e-6) << b.log;
        EXPECT_NEAR(trough, -0.00289, 2e-6);
        ASSERT_GE(rising.size(), 3u);
        for (std::size_t i = 1; i < rising.size(); ++i) {
            // A rate of 5 per second at 48,000 frames per second is a period of 9,600 frames.
            // Crossings are found to the whole frame, hence the small allowance.
            EXPECT_NEAR(double(rising[i] - rising[i - 1]), 9600.0, 2.0);
        }
    }
}

// IR of 0.25 · sin at 1 kHz plus 0.25 · sin at 36 kHz, at 96 kHz, into a
// stereo output of 1024 frames.
std::string twoToneIr()
{
    // The state is one 64-bit frame counter at its start. Per frame the phases advance by 2π ·
    // 1000 / 96000 ≈ 0.0654 and 2π · 36000 / 96000 ≈ 2.356. The counter wraps after 96,000 frames,
    // one second, where both tones have finished whole cycles (1,000 and 36,000), so the wrap
    // makes no click. Each value is written to 2i and 2i + 1, interleaved stereo. The loop's 1,024
    // frames are fixed in the text and must equal the entry's block size.
    return R"(
declare double @sin(double)
define void @ctor(i8* %s, i8* %m) { ret void }
define void @dtor(i8* %s) { ret void }
define void @start(i8* %s, i32 %e) { ret void }
define void @stop(i8* %s) { ret void }
define i64 @size() { ret i64 32 }
define void @init(i8* %s, i8* %ev) { ret void }
define i32 @process(i8* %s, float** %in, i64 %inmask, float** %out, i64* %outmask, i8* %evin, i8* %evout) {
entry:
  %y = load float*, float** %out
  %pn = bitcast i8* %s to i64*
  br label %loop
loop:
  %i = phi i32 [0, %entry], [%next, %loop]
  %n = load i64, i64* %pn
  %nd = sitofp i64 %n to double
  %a = fmul double %nd, 0x3FB0C152382D7365
  %b = fmul double %nd, 0x4002D97C7F3321D2
  %sa = call double @sin(double %a)
  %sb = call double @sin(double %b)
  %sum = fadd double %sa, %sb
  %scaled = fmul double %sum, 0.25
  %v = fptrunc double %scaled to float
  %n1 = add i64 %n, 1
  %wrapped = icmp eq i64 %n1, 96000
  %n2 = select i1 %wrapped, i64 0, i64 %n1
  store i64 %n2, i64* %pn
  %left = mul i32 %i, 2
  %pl = getelementptr float, float* %y, i32 %left
  store float %v, float* %pl
  %right = add i32 %left, 1
  %pr = getelementptr float, float* %y, i32 %right
  store float %v, float* %pr
  %next = add i32 %i, 1
  %done = icmp eq i32 %next, 1024
  br i1 %done, label %end, label %loop
end:
  ret i32 2
}
)";
}

TEST(SpectralAndNoteAtomsRender, TheResamplerAtomBringsAnOversampledSourceDownAtItsQuality)
{
    for (const std::string& program : tmo::test::enginePrograms()) {
        SCOPED_TRACE(program);
        // Outside the loop over the qualities, because each of those renders loads the same entry
        // file.
        base::core::test::TempDir directory;
        const std::string entryPath = directory.file("tones.entry");
        tmo::test::ZinthEntry entry;
        entry.ir = twoToneIr();
        entry.name = "tones";
        entry.audioInputs = {};
        entry.audioOutputs = {2};
        // Twice the engine rate, matching the OS2X settings below, and the rate for which the
        // phase steps in the IR were worked out. Changing one without the others would move both
        // tones.
        entry.sampleRate = 96000;
        entry.blockSize = 1024;
        tmo::test::writeZinthEntry(entryPath, entry);
        struct Row {
            OversamplingQuality* quality;
            double aliasBelow; // dB under the 1 kHz tone; < 0: within 0.5 dB of it
            std::int32_t latency;
        };
        // The plain decimation must come first: its tone level becomes the reference for the
        // filtered rows. The expected latencies of those rows are asked of the DSP resamplers
        // themselves, built here for 96,000 Hz and 1,024 frames, so they follow a change of filter
        // length.
        const Row rows[] = {
            {OversamplingQuality::Decimate, -1.0, 0},
            {OversamplingQuality::LowLatencyFIRDefault, 50.0,
             std::int32_t(dsp::LowLatencyFIRDownsamplingResampler<2, 2>(96000, 1024, 1).getLatency())},
            {OversamplingQuality::HQFIRLinearDefault, 95.0,
             std::int32_t(dsp::StereoHQResampler(96000, 48000, 1024, 20).getLatency())},
        };
        double reference = 0.0;
        for (const Row& row : rows) {
            SCOPED_TRACE(row.quality->getName().toStdString());
            std::vector<SmartPtr<modrix::core::ModelObject>> held;
            const tmo::test::Bounce b = tmo::test::renderOffline(
                program, [&](modrix::core::ModelObject& document, tmo::test::MilestoneProject& project) {
                    playInstrumentTrackAlone(document, project);
                    std::uint32_t nextId = 90000;
                    tmo::test::ContentsMaker maker(nextId);
                    auto* source = maker.make<ZinthAtom>(atoms().zinthAtomClass.get());
                    core::AudioPort* fast = maker.stereoPort();
                    // The source's port, the source itself and the resampler's inport must agree
                    // on double rate. Only the resampler's outport is left as made, with OS1X as
                    // the destination.
                    fast->setOversampling(core::Oversampling::OS2X);
                    source->insertIntoOutPorts(fast, 0);
                    source->setOversampling(core::Oversampling::OS2X);
                    source->setCompilerCacheEntryPath(base::core::String(entryPath.c_str()));
                    source->setReadyForEngine(true);
                    auto* resampler = maker.make<ResamplerAtom>(atoms().resamplerAtomClass.get());
                    core::AudioPort* in = maker.stereoPort();
                    in->setOversampling(core::Oversampling::OS2X);
                    resampler->insertIntoInPorts(in, 0);
                    resampler->insertIntoOutPorts(maker.stereoPort(), 0);
                    resampler->setOversamplingQuality(row.quality);
                    resampler->setDestinationOversampling(core::Oversampling::OS1X);
                    // Gives the resampler a short name in the render's reports, which the filter
                    // on "R " below relies on.
                    project.names[std::int32_t(resampler->getObjectId())] = "R";
                    tmo::test::addFedAtom(maker, project.instrument->getDeviceChain(), {source}, resampler, {source});
                    held.insert(held.end(), maker.held.begin(), maker.held.end());
                });
            ASSERT_EQ(b.exitStatus, 0) << b.log;
            ASSERT_EQ(b.channels, 2) << b.log;
            const std::vector<float> left = test::channel(b.samples, 2, 0);
            ASSERT_GT(left.size(), 8192u + (1u << 15)) << b.log;
            // Skips 8,192 frames, about 170 ms, so that start-up and filter delay are over before
            // the levels are measured.
            const Spectrum spectrum(slice(left, 8192, 1 << 15), RATE);
            const double tone = spectrum.peakLevel(1000.0, 20.0);
            // Keeping every second frame of a 96 kHz signal folds 36 kHz to 48 - 36 = 12 kHz. What
            // is found here is therefore the part of the upper tone that the resampler let
            // through.
            const double alias = spectrum.peakLevel(12000.0, 20.0);
            if (row.aliasBelow < 0.0) {
                reference = tone;
                EXPECT_NEAR(alias, tone, 0.5) << "the 36 kHz tone folds to 12 kHz at its level";
            } else {
                // The filter may remove the upper tone but must leave the 1 kHz tone at the level
                // it had under plain decimation; otherwise a general loss of level could pass for
                // good suppression.
                EXPECT_NEAR(tone, reference, 0.5);
                EXPECT_LT(alias, tone - row.aliasBelow);
            }
            std::vector<std::string> reports;
            for (const std::string& line : b.reports) {
                // A prefix test: `rfind` with position 0 can only match at the start, so reports
                // under other names are left out.
                if (line.rfind("R ", 0) == 0) {
                    reports.push_back(line);
                }
            }
            // Without a report the loop below would check nothing and the test would pass.
            ASSERT_FALSE(reports.empty()) << b.log;
            // Every build of the atom's processors reports, each with the same latency.
            for (const std::string& report : reports) {
                EXPECT_EQ(report, "R 13418 " + std::to_string(row.latency));
            }
        }
    }
}

} // namespace
} // namespace tmo::common_atoms
