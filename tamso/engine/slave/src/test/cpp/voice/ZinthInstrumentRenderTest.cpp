// A polyphonic instrument of atoms in the real engine program, rendered
// offline: on the small project's instrument track the notes-in proxy feeds
// a polyphonic note voice atom of four voices, each voice runs a compiled
// DSP-language sine at the voice's pitch, and an audio voice combiner (10 ms)
// brings them to the out proxy (AtomInstruments.h). The clip plays the chord
// 60/64/67 on beats 0-2 and 72 on beats 3-4: the chord's three pitches sound
// at one level, nothing at all once its voices have faded and been freed,
// then 72 alone.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "AtomInstruments.h"
#include "oscillator/Spectrum.h"
#include "startup/EngineProgramPath.h"
#include "support/TempDir.h"

namespace tmo::common_atoms {
namespace {

using test::Spectrum;

constexpr double RATE = 48000.0;
constexpr std::size_t BEAT = 24000; // frames at 120 BPM
constexpr std::size_t BLOCK = 512;
constexpr std::size_t FADE = 480; // the combiner's 10 ms

std::vector<float> slice(const std::vector<float>& left, std::size_t from, std::size_t count)
{
    std::vector<float> out(count, 0.0f);
    for (std::size_t i = 0; i < count && from + i < left.size(); ++i) {
        out[i] = left[from + i];
    }
    return out;
}

// The milestone's render with the instrument's voices run by `strategy`.
tmo::test::Bounce renderInstrument(const std::string& program, core::RootGenericModuleProcessingStrategy* strategy)
{
    base::core::test::TempDir directory;
    std::vector<base::core::SmartPtr<modrix::core::ModelObject>> held;
    return tmo::test::renderOffline(
        program, [&](modrix::core::ModelObject& document, tmo::test::MilestoneProject& project) {
            tmo::test::playZinthInstrument(document, project, directory.file("sine.entry"), held, strategy);
        });
}

TEST(ZinthInstrumentRender, AChordOfCompiledSineVoicesSoundsFadesToNothingAndFreesItsVoices)
{
    for (const std::string& program : tmo::test::enginePrograms()) {
        SCOPED_TRACE(program);
        const tmo::test::Bounce b = renderInstrument(program, core::RootGenericModuleProcessingStrategy::straight);
        ASSERT_EQ(b.exitStatus, 0) << b.log;
        ASSERT_TRUE(b.finished) << b.log;
        ASSERT_EQ(b.channels, 2) << b.log;
        EXPECT_EQ(b.log.find("Abort in process"), std::string::npos) << b.log;
        const std::vector<float> left = test::channel(b.samples, 2, 0);
        ASSERT_EQ(left.size(), 4 * BEAT) << b.log;
        EXPECT_EQ(left, test::channel(b.samples, 2, 1)) << "in the centre";

        const Spectrum chord(slice(left, 2048, 1 << 15), RATE);
        std::vector<double> levels;
        for (double hz : {261.63, 329.63, 392.00}) {
            EXPECT_NEAR(chord.peakFrequency(hz, 20.0), hz, 0.5) << hz << " Hz\n" << b.log;
            levels.push_back(chord.peakLevel(hz, 20.0));
        }
        for (double level : levels) {
            EXPECT_NEAR(level, levels.front(), 1.0);
        }

        // Released at beat 2: the combiner's fade, then a block for the
        // root module to free the voices, then exact zero up to beat 3. A
        // voice's atoms run its whole first block, but the combiner mixes a
        // voice started within a block from its start frame only.
        EXPECT_NE(left[2 * BEAT - 100], 0.0f) << "the chord sounds until its release";
        const std::size_t nextNote = 3 * BEAT;
        EXPECT_NE(left[nextNote + 10], 0.0f) << "72 sounds from its frame";
        std::size_t sounding = 0;
        std::size_t firstSounding = 0;
        for (std::size_t f = 2 * BEAT + FADE + BLOCK; f < nextNote; ++f) {
            if (left[f] != 0.0f && sounding++ == 0) {
                firstSounding = f;
            }
        }
        EXPECT_EQ(sounding, 0u) << "frames sounding after the chord's fade, the first at " << firstSounding;

        const Spectrum alone(slice(left, 3 * BEAT + 2048, 1 << 14), RATE);
        EXPECT_NEAR(alone.peakFrequency(523.25, 20.0), 523.25, 0.5);
        for (double hz : {261.63, 329.63, 392.00}) {
            EXPECT_LT(alone.peakLevel(hz, 10.0), alone.peakLevel(523.25, 10.0) - 60.0) << hz << " Hz is gone";
        }
    }
}

// The same voices as sections of the device's module on the engine's
// workers (each voice's compiled instance on one worker per block), while
// the track runs as an entry of the document's parallel executor: the
// bounce equals the one whose voices run in turn, frame for frame.
TEST(ZinthInstrumentRender, CompiledVoicesRunInParallelSoundAsInTurn)
{
    const std::string program = tmo::test::engineProgram();
    const tmo::test::Bounce inTurn = renderInstrument(program, core::RootGenericModuleProcessingStrategy::straight);
    const tmo::test::Bounce parallel =
        renderInstrument(program, core::RootGenericModuleProcessingStrategy::parallel_voices);
    ASSERT_EQ(parallel.exitStatus, 0) << parallel.log;
    ASSERT_TRUE(parallel.finished) << parallel.log;
    ASSERT_EQ(inTurn.samples.size(), 2 * 4 * BEAT) << inTurn.log;
    ASSERT_EQ(parallel.samples.size(), inTurn.samples.size()) << parallel.log;
    EXPECT_NE(parallel.samples[2 * (BEAT / 2)], 0.0f) << "the chord sounds";
    std::size_t differing = 0;
    std::size_t first = 0;
    for (std::size_t i = 0; i < inTurn.samples.size(); ++i) {
        if (parallel.samples[i] != inTurn.samples[i] && differing++ == 0) {
            first = i / 2;
        }
    }
    EXPECT_EQ(differing, 0u) << "samples differing, the first at frame " << first;
}

} // namespace
} // namespace tmo::common_atoms
