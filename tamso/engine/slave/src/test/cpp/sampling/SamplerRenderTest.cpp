// A sampler instrument in the real engine program: the small project's task
// rendered offline with a native device on the instrument track whose
// contents take the notes through the notes-in proxy into a polyphonic note
// voice atom of one voice, whose triggers start a sample player playing the
// resource a sampler resource component publishes: a single sample (keytrack
// 1, root key 69, the first second) over a 1 s float WAV of a 440 Hz sine.
// The clip plays keys 69, 81 and 76 for half a second each; each sounds at
// its pitch from its frame, and the last, played 1.498 times as fast, ends
// with the sample's end and its 1 ms fade.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <tuple>
#include <cstdint>
#include <string>
#include <vector>

#include "AtomInstruments.h"
#include "DeviceBounce.h"
#include "RenderQueueSession.h"
#include "SamplerTestSupport.h"
#include "base/core/String.h"
#include "modrix/core/ArrayAttributeDefinition.h"
#include "modrix/core/BoolAttributeDefinition.h"
#include "modrix/core/Int32AttributeDefinition.h"
#include "modrix/core/StringAttributeDefinition.h"
#include "oscillator/Spectrum.h"
#include "startup/EngineProgramPath.h"
#include "support/TempDir.h"
#include "tmo/common_atoms/ConstantValueAtom.h"
#include "tmo/common_atoms/SamplePlayerAtom.h"
#include "tmo/common_atoms/SamplerResourceComponent.h"
#include "tmo/common_atoms/TamsoCommonAtomsModule.h"
#include "tmo/component/ComponentSettings.h"
#include "tmo/component/Port.h"
#include "tmo/core/AudioPort.h"
#include "tmo/core/BooleanPortBase.h"
#include "tmo/core/IntegerPortBase.h"
#include "tmo/core/NoteTriggerPortBase.h"
#include "tmo/core/SoundPortBase.h"
#include "tmo/core/InportConnection.h"
#include "tmo/core/MultisampleResource.h"
#include "tmo/core/MultisampleZone.h"
#include "tmo/core/RootGenericModuleProcessingStrategy.h"
#include "tmo/core/TamsoCoreModule.h"
#include "tmo/device/DeviceContents.h"
#include "tmo/device/ProxyInPortComponent.h"
#include "tmo/document/TamsoDocument.h"
#include "tmo/master/Metronome.h"
#include "tmo/sampling/SingleSampleResource.h"
#include "tmo/test/RequiredTargets.h"
#include "tmo/test/TrackDocument.h"
#include "tmo/track/Track.h"
#include "tmo/track/TrackGroup.h"
#include "tmo/voice/AudioVoiceCombinerAtom.h"
#include "tmo/voice/PolyphonicNoteVoiceAtom.h"

namespace tmo::common_atoms {
namespace {

using base::core::SmartPtr;
using modrix::core::ModelObject;
using tmo::test::member;

constexpr double RATE = 48000.0;
constexpr std::size_t NOTE = 24000; // half a second: a beat at 120 BPM
constexpr std::size_t FFT = 1 << 14;

// The sample player's inports and outports as its processor reads them.
void addPlayerPorts(tmo::test::ContentsMaker& maker, SamplePlayerAtom* player)
{
    core::TamsoCoreModule& m = *core::TamsoCoreModule::instance;
    auto port = [&](modrix::core::ClassDefinition* c) { return maker.make<core::Port>(c); };
    // 0 the resource, 1 triggers, 7 mode, 11 position-driven, 13 one-shot,
    // 17 stack index; the rest are signals.
    for (int i = 0; i < 18; ++i) {
        core::Port* in = i == 0                        ? port(m.soundPortClass.get())
                         : i == 1                      ? port(m.noteTriggerPortClass.get())
                         : i == 7 || i == 13 || i == 17 ? port(m.integerPortClass.get())
                         : i == 11                     ? port(m.booleanPortClass.get())
                                                       : static_cast<core::Port*>(maker.monoPort());
        player->insertIntoInPorts(in, i);
    }
    player->insertIntoOutPorts(maker.stereoPort(), 0);
    player->insertIntoOutPorts(port(m.integerPortClass.get()), 1);
    for (int i = 2; i < 7; ++i) {
        player->insertIntoOutPorts(maker.monoPort(), i);
    }
}

// How the sampler device is made: its resource, and how its root module
// runs its voices.
struct Sampler {
    enum class Resource {
        singleSample,
        // Two zones over the same file (keys 0-68 and 69-127, each keytrack
        // 1, root key 69).
        multisample,
    };
    int32_t voices = 1;
    Resource resource = Resource::singleSample;
    core::RootGenericModuleProcessingStrategy* strategy = core::RootGenericModuleProcessingStrategy::straight;
};

// notes-in -> voice atom (`voices` voices) -> sample player (the component's
// resource; speed 1, loop length scale 1, every other inport 0) ->
// audio-out, through an audio voice combiner when there are more voices than
// one (a player per voice).
void addSamplerDevice(ModelObject& document, core::DeviceChain* chain, const std::string& wave, const Sampler& made,
                      std::vector<SmartPtr<ModelObject>>& held)
{
    const int32_t voiceCount = made.voices;
    uint32_t nextId = 90000;
    ModelObject* reference = tmo::test::addAudioFileReference(document, wave, 7, nextId);

    TamsoCommonAtomsModule& a = *TamsoCommonAtomsModule::instance;
    tmo::test::ContentsMaker maker(nextId);
    maker.withNotesIn = true;
    core::TamsoCoreModule& m = *core::TamsoCoreModule::instance;
    auto singleSample = [&] {
        auto* sample = maker.make<core::SingleSampleResource>(m.singleSampleResourceClass.get());
        tmo::test::storeRelationship(sample, "engine_audio_file_reference", reference);
        sample->setKeytrack(1.0);
        sample->setRootKey(69);
        sample->setSampleEnd(1.0);
        sample->setLoopEnd(1.0);
        return sample;
    };
    core::SamplerResource* resource = nullptr;
    if (made.resource == Sampler::Resource::multisample) {
        auto* multisample = maker.make<core::MultisampleResource>(m.multisampleResourceClass.get());
        const int bounds[2][2] = {{0, 68}, {69, 127}};
        for (int z = 0; z < 2; ++z) {
            auto* zone = maker.make<core::MultisampleZone>(m.multisampleZoneClass.get());
            zone->setLowKey(bounds[z][0]);
            zone->setHighKey(bounds[z][1]);
            zone->setResource(singleSample());
            multisample->insertIntoZones(zone, z);
        }
        resource = multisample;
    } else {
        resource = singleSample();
    }
    auto* component = maker.make<SamplerResourceComponent>(a.samplerResourceComponentClass.get());
    component->setResource(resource);
    component->setPlaybackResource(resource);

    PolyphonicNoteVoiceAtom* voices = tmo::test::makeNoteVoiceAtom(maker, voiceCount);
    auto constant = [&](double value) {
        auto* atom = maker.make<ConstantValueAtom>(a.constantValueAtomClass.get());
        atom->insertIntoOutPorts(maker.monoPort(), 0);
        atom->setConstantValue(value);
        return atom;
    };
    ConstantValueAtom* one = constant(1.0);
    auto* player = maker.make<SamplePlayerAtom>(a.samplePlayerAtomClass.get());
    addPlayerPorts(maker, player);

    std::vector<core::Component*> middle{voices, component, one, player};
    AudioVoiceCombinerAtom* combiner = nullptr;
    if (voiceCount > 1) {
        combiner = maker.make<AudioVoiceCombinerAtom>(a.audioVoiceCombinerAtomClass.get());
        combiner->insertIntoInPorts(maker.stereoPort(), 0);
        combiner->insertIntoInPorts(maker.monoPort(), 1);
        combiner->insertIntoOutPorts(maker.stereoPort(), 0);
        middle.push_back(combiner);
    }
    core::DeviceContents* contents = maker.addDevice(chain, true, middle, [&](core::ProxyInPortComponent*) {
        const auto feed = [&](core::Component* c, std::vector<core::Component*> sources) {
            core::ComponentSettings* settings = maker.settingsFrom(std::move(sources));
            settings->setIsEffectivelyPolyphonic(voiceCount > 1);
            c->setSettings(settings);
        };
        feed(voices, {maker.notesIn});
        component->setSettings(maker.settingsFrom({}));
        one->setSettings(maker.settingsFrom({}));
        // Inports 0, 1, 6 (loop length scale) and 8 (speed) are fed; the
        // others stay unconnected and read 0.
        std::vector<core::Component*> sources(9, nullptr);
        sources[0] = component;
        sources[1] = voices;
        sources[6] = one;
        sources[8] = one;
        feed(player, sources);
        if (combiner != nullptr) {
            feed(combiner, {player});
        }
    });
    member<modrix::core::Int32AttributeDefinition>(contents, "allocated_voices")->storeValue(contents, voiceCount);
    contents->setProcessingStrategy(made.strategy);
    held.insert(held.end(), maker.held.begin(), maker.held.end());
}

struct Note {
    double beat;
    int key;
};

// The small project's instrument track at unity through the master, the
// metronome off, playing `notes` (a beat each) through the sampler device
// `made`: the left channel of the offline render.
std::vector<float> render(const std::string& program, const std::string& wave, const Sampler& made,
                          const std::vector<Note>& notes)
{
    std::vector<SmartPtr<ModelObject>> held;
    const tmo::test::Bounce b = tmo::test::renderOffline(
        program, [&](ModelObject& document, tmo::test::MilestoneProject& project) {
            auto& typed = static_cast<core::TamsoDocument&>(document);
            core::Metronome* metronome = typed.getMetronome();
            member<modrix::core::BoolAttributeDefinition>(metronome, "metronome_enabled")
                ->storeValue(metronome, false);
            project.instrument->setActive(true);
            tmo::test::setUnityInTheCentre(project.instrument);
            // The records in time order, a beat's note offs before its note ons.
            std::vector<std::tuple<double, uint8_t, int>> records;
            for (const Note& note : notes) {
                records.emplace_back(note.beat, 1, note.key);
                records.emplace_back(note.beat + 1.0, 0, note.key);
            }
            std::sort(records.begin(), records.end());
            std::vector<unsigned char> events;
            for (const auto& [beat, on, key] : records) {
                tmo::test::appendNote(events, beat, on != 0 ? 1 : 2, key, on != 0 ? 0.8f : 0.0f);
            }
            member<modrix::core::ByteArrayAttributeDefinition>(project.noteContent, "engine_playback_events")
                ->getValueReference(project.noteContent) = events;
            tmo::test::setContentStop(project.noteContent, 4.0);
            addSamplerDevice(document, project.instrument->getDeviceChain(), wave, made, held);
        });
    EXPECT_EQ(b.exitStatus, 0) << b.log;
    EXPECT_TRUE(b.finished) << b.log;
    EXPECT_EQ(b.channels, 2) << b.log;
    std::vector<float> left = test::channel(b.samples, 2, 0);
    EXPECT_EQ(left.size(), 4 * NOTE) << b.log;
    left.resize(4 * NOTE);
    return left;
}

// A 1 s float WAV of a 440 Hz sine of amplitude 0.5.
std::string writeTone(base::core::test::TempDir& directory)
{
    return sampler_test::writeWave(directory.file("a440.wav"), int(RATE), 1, int64_t(RATE), [](int, int64_t i) {
        return float(0.5 * std::sin(2 * sampler_test::kPi * 440.0 * double(i) / RATE));
    });
}

TEST(SamplerRender, ThreeNotesOfOneSampleSoundAtTheirPitchesAndTheLastEndsWithTheSample)
{
    base::core::test::TempDir directory;
    const std::string wave = writeTone(directory);
    for (const std::string& program : tmo::test::enginePrograms()) {
        SCOPED_TRACE(program);
        const std::vector<float> left = render(program, wave, Sampler{}, {{0, 69}, {1, 81}, {2, 76}});
        const double expected[] = {440.0, 880.0, 440.0 * std::pow(2.0, 7.0 / 12)};
        for (std::size_t n = 0; n < 3; ++n) {
            const auto from = left.begin() + std::ptrdiff_t(n * NOTE);
            // From its frame on, the note is the sample's start at its pitch (a
            // frame early or late would be 0.05 off at 880 Hz).
            for (std::size_t i = 0; i < 256; ++i) {
                const double phase = 2 * sampler_test::kPi * expected[n] * double(i) / RATE;
                ASSERT_NEAR(from[std::ptrdiff_t(i)], 0.5 * std::sin(phase), 1e-2) << "note " << n << " frame " << i;
            }
            const test::Spectrum spectrum(std::vector<float>(from, from + FFT), RATE);
            const double cents = 1200.0 * std::log2(spectrum.peakFrequency(expected[n], 20.0) / expected[n]);
            EXPECT_NEAR(cents, 0.0, 2.0) << "note " << n;
        }
        // The last note plays the second of the sample 1.498 times as fast: it
        // ends 0.6674 s after its start (1.667 s), its last millisecond fading.
        const std::size_t end = 2 * NOTE + std::size_t(std::ceil(RATE / std::pow(2.0, 7.0 / 12)));
        double before = 0;
        for (std::size_t i = end - 200; i < end - 100; ++i) {
            before = std::max(before, double(std::abs(left[i])));
        }
        EXPECT_GT(before, 0.2);
        // The sample's amplitude is 0.5; its last 48 file frames are 32 here.
        for (std::size_t i = end - 30; i < end - 2; ++i) {
            EXPECT_LT(std::abs(left[i]), 0.5f * float(end + 2 - i) / 30.0f) << i - 2 * NOTE;
        }
        for (std::size_t i = end + 2; i < left.size(); ++i) {
            ASSERT_EQ(left[i], 0.0f) << i;
        }
    }
}

// Two voices, a player each, summed by the voice combiner: a fifth of 69
// and 76 sounds both pitches at one level.
TEST(SamplerRender, EachVoiceHasAPlayerOfItsOwn)
{
    base::core::test::TempDir directory;
    const std::vector<float> left = render(tmo::test::engineProgram(), writeTone(directory), Sampler{2}, {{0, 69}, {0, 76}});
    const test::Spectrum spectrum(std::vector<float>(left.begin() + 2048, left.begin() + 2048 + FFT), RATE);
    const double fifth = 440.0 * std::pow(2.0, 7.0 / 12);
    EXPECT_NEAR(spectrum.peakFrequency(440.0, 20.0), 440.0, 0.5);
    EXPECT_NEAR(spectrum.peakFrequency(fifth, 20.0), fifth, 0.5);
    EXPECT_NEAR(spectrum.peakLevel(440.0, 20.0), spectrum.peakLevel(fifth, 20.0), 0.5);
}

// Eight voices on one multisample, their players run as the root module's
// voice sections on the engine's workers while the tracks themselves run as
// entries of the document's parallel executor: two chords of eight notes
// (the second on the voices the first freed) sound exactly as when the
// voices run one after another.
TEST(SamplerRender, EightParallelVoicesOnOneMultisampleSoundAsInTurn)
{
    base::core::test::TempDir directory;
    const std::string wave = writeTone(directory);
    std::vector<Note> notes;
    for (int key : {45, 52, 57, 60, 64, 67, 69, 76}) {
        notes.push_back({0, key});
    }
    for (int key : {48, 55, 62, 65, 71, 74, 79, 84}) {
        notes.push_back({2, key});
    }
    const std::string program = tmo::test::engineProgram();
    Sampler made{8, Sampler::Resource::multisample};
    const std::vector<float> inTurn = render(program, wave, made, notes);
    made.strategy = core::RootGenericModuleProcessingStrategy::parallel_voices;
    const std::vector<float> parallel = render(program, wave, made, notes);
    ASSERT_EQ(parallel.size(), inTurn.size());
    for (std::size_t chord : {0u, 2u}) {
        double peak = 0;
        for (std::size_t i = chord * NOTE; i < (chord + 1) * NOTE; ++i) {
            peak = std::max(peak, double(std::abs(inTurn[i])));
        }
        EXPECT_GT(peak, 2.0) << "more than four of the eight voices (0.5 each) sound in chord " << chord;
    }
    std::size_t differing = 0;
    std::size_t first = 0;
    for (std::size_t i = 0; i < inTurn.size(); ++i) {
        if (parallel[i] != inTurn[i] && differing++ == 0) {
            first = i;
        }
    }
    EXPECT_EQ(differing, 0u) << "frames differing, the first at " << first;
}

} // namespace
} // namespace tmo::common_atoms
