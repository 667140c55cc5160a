// The classic oscillator played through note voices in the real engine
// program: the small project's task rendered offline, a native device on the
// instrument track's chain whose contents take the track's notes through the
// notes-in proxy into a polyphonic note voice atom, one classic oscillator
// per voice pitched by its voice, and an audio voice combiner into the
// audio-out proxy. The clip plays keys 69, 81 and 93 for two beats each and
// then the chord 60/64/67; each held note is measured with an FFT of 2^15
// frames of the file.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "AtomInstruments.h"
#include "DeviceBounce.h"
#include "RenderQueueSession.h"
#include "modrix/core/ArrayAttributeDefinition.h"
#include "modrix/core/BoolAttributeDefinition.h"
#include "modrix/core/DoubleAttributeDefinition.h"
#include "modrix/core/Int32AttributeDefinition.h"
#include "oscillator/Spectrum.h"
#include "startup/EngineProgramPath.h"
#include "tmo/common_atoms/ConstantValueAtom.h"
#include "tmo/common_atoms/SurgeClassicOscillatorAtom.h"
#include "tmo/common_atoms/TamsoCommonAtomsModule.h"
#include "tmo/component/ComponentSettings.h"
#include "tmo/core/InportConnection.h"
#include "tmo/component/Port.h"
#include "tmo/core/AudioPort.h"
#include "tmo/core/NotePortBase.h"
#include "tmo/core/NoteTriggerPortBase.h"
#include "tmo/core/TriggerPortBase.h"
#include "tmo/core/TamsoCoreModule.h"
#include "tmo/device/DeviceChain.h"
#include "tmo/device/DeviceContents.h"
#include "tmo/device/ProxyInPortComponent.h"
#include "tmo/document/TamsoDocument.h"
#include "tmo/master/Metronome.h"
#include "tmo/test/RequiredTargets.h"
#include "tmo/test/TrackDocument.h"
#include "tmo/track/Track.h"
#include "tmo/track/TrackGroup.h"
#include "tmo/voice/AudioVoiceCombinerAtom.h"
#include "tmo/voice/PolyphonicNoteVoiceAtom.h"

namespace tmo::common_atoms {
namespace {

using test::Spectrum;
using test::hzOf;
using tmo::test::member;

constexpr double RATE = 48000.0;
constexpr std::size_t FFT_FRAMES = 1 << 15;
constexpr std::size_t FRAMES_PER_NOTE = 48000; // two beats at 120 BPM
constexpr int32_t VOICES = 8;

struct Sound {
    float shape = 0.0f;
    float sub = 0.0f;
};

// notes-in -> polyphonic note voice atom -> classic oscillator (its pitch
// the voice's, the rest constants) -> audio voice combiner -> audio-out.
void addVoiceDevice(core::DeviceChain* chain, uint32_t& nextId, const Sound& sound,
                    std::vector<base::core::SmartPtr<modrix::core::ModelObject>>& held)
{
    TamsoCommonAtomsModule& a = *TamsoCommonAtomsModule::instance;
    tmo::test::ContentsMaker maker(nextId);
    maker.withNotesIn = true;
    auto constant = [&](double value) {
        auto* atom = maker.make<ConstantValueAtom>(a.constantValueAtomClass.get());
        atom->insertIntoOutPorts(maker.stereoPort(), 0);
        atom->setConstantValue(value);
        return atom;
    };

    PolyphonicNoteVoiceAtom* voices = tmo::test::makeNoteVoiceAtom(maker, VOICES);

    ConstantValueAtom* shape = constant(sound.shape);
    ConstantValueAtom* half = constant(0.5);
    ConstantValueAtom* sub = constant(sound.sub);
    auto* osc = maker.make<SurgeClassicOscillatorAtom>(a.surgeClassicOscillatorAtomClass.get());
    osc->insertIntoInPorts(maker.monoPort(), 0);
    for (int i = 1; i < 5; ++i) {
        osc->insertIntoInPorts(maker.stereoPort(), i);
    }
    osc->insertIntoOutPorts(maker.stereoPort(), 0);

    auto* combiner = maker.make<AudioVoiceCombinerAtom>(a.audioVoiceCombinerAtomClass.get());
    combiner->insertIntoInPorts(maker.stereoPort(), 0);
    combiner->insertIntoInPorts(maker.monoPort(), 1);
    combiner->insertIntoOutPorts(maker.stereoPort(), 0);

    const std::vector<core::Component*> middle{voices, shape, half, sub, osc, combiner};
    core::DeviceContents* contents = maker.addDevice(chain, true, middle, [&](core::ProxyInPortComponent*) {
        for (ConstantValueAtom* k : {shape, half, sub}) {
            k->setSettings(maker.settingsFrom({}));
        }
        const auto polyphonic = [&](core::Component* c, std::vector<core::Component*> sources) {
            core::ComponentSettings* settings = maker.settingsFrom(std::move(sources));
            settings->setIsEffectivelyPolyphonic(true);
            c->setSettings(settings);
        };
        polyphonic(voices, {maker.notesIn});
        polyphonic(osc, {voices, shape, half, half, sub});
        polyphonic(combiner, {osc});
    });
    // The oscillator reads the allocator's second output, its pitch.
    osc->getSettings()->getInportConnectionsAt(0)->setEngineOutportIndex(1);
    member<modrix::core::Int32AttributeDefinition>(contents, "allocated_voices")->storeValue(contents, VOICES);
    held.insert(held.end(), maker.held.begin(), maker.held.end());
}

// The instrument track plays through the master at unity in the centre, the
// metronome off; the clip holds each key for two beats, then the chord,
// and the task renders two beats past its end.
void playThroughVoices(modrix::core::ModelObject& document, tmo::test::MilestoneProject& project, const Sound& sound,
                       std::vector<base::core::SmartPtr<modrix::core::ModelObject>>& held)
{
    auto& typed = static_cast<core::TamsoDocument&>(document);
    core::Metronome* metronome = typed.getMetronome();
    member<modrix::core::BoolAttributeDefinition>(metronome, "metronome_enabled")->storeValue(metronome, false);
    core::Track* instrument = project.instrument;
    core::Track* master = static_cast<core::TrackGroup*>(typed.getTrackGroup())->getMasterTrack();
    tmo::test::storeRelationship(master, "prerequisite_tracks", instrument);
    instrument->setActive(true);
    tmo::test::setUnityInTheCentre(instrument);

    std::vector<unsigned char> events;
    for (int i = 0; i < 3; ++i) {
        tmo::test::appendNote(events, 2.0 * i, 1, 69 + 12 * i, 0.8f);
        tmo::test::appendNote(events, 2.0 * i + 2.0, 2, 69 + 12 * i, 0.0f);
    }
    for (int key : {60, 64, 67}) {
        tmo::test::appendNote(events, 6.0, 1, key, 0.8f);
    }
    for (int key : {60, 64, 67}) {
        tmo::test::appendNote(events, 8.0, 2, key, 0.0f);
    }
    member<modrix::core::ByteArrayAttributeDefinition>(project.noteContent, "engine_playback_events")
        ->getValueReference(project.noteContent) = events;
    member<modrix::core::DoubleAttributeDefinition>(project.noteClip, "duration")->storeValue(project.noteClip, 8.0);
    // The content ends with the clip.
    tmo::test::setContentStop(project.noteContent, 8.0);
    member<modrix::core::DoubleAttributeDefinition>(project.task, "end_beat_time")->storeValue(project.task, 10.0);

    uint32_t nextId = 90000;
    addVoiceDevice(instrument->getDeviceChain(), nextId, sound, held);
}

struct Render {
    std::vector<float> left;
    std::string log;
};

Render render(const std::string& program, const Sound& sound)
{
    std::vector<base::core::SmartPtr<modrix::core::ModelObject>> held;
    const tmo::test::Bounce b = tmo::test::renderOffline(
        program, [&](modrix::core::ModelObject& document, tmo::test::MilestoneProject& project) {
            playThroughVoices(document, project, sound, held);
        });
    EXPECT_EQ(b.channels, 2) << b.log;
    EXPECT_TRUE(b.finished) << b.log;
    EXPECT_EQ(b.exitStatus, 0) << b.log;
    EXPECT_EQ(b.log.find("Abort in process"), std::string::npos) << b.log;
    return {test::channel(b.samples, 2, 0), b.log};
}

// 2^15 frames of note `index` (0 to 3), from a tenth of a second after its start.
std::vector<float> heldNote(const Render& r, std::size_t index)
{
    const std::size_t from = index * FRAMES_PER_NOTE + 4800;
    if (r.left.size() < from + FFT_FRAMES) {
        ADD_FAILURE() << "only " << r.left.size() << " frames\n" << r.log;
        return std::vector<float>(FFT_FRAMES);
    }
    return std::vector<float>(r.left.begin() + std::ptrdiff_t(from), r.left.begin() + std::ptrdiff_t(from + FFT_FRAMES));
}

TEST(NoteVoiceOscillatorRender, EachNoteSoundsItsPitchBandLimitedAndTheChordItsThree)
{
    for (const std::string& program : tmo::test::enginePrograms()) {
        SCOPED_TRACE(program);
        const Render r = render(program, {});
        for (std::size_t i = 0; i < 3; ++i) {
            const double hz = 440.0 * double(1 << i);
            const Spectrum spectrum(heldNote(r, i), RATE);
            EXPECT_NEAR(spectrum.peakFrequency(hz, 10.0), hz, 0.5) << hz << " Hz";
            // The previous note's voice has been released and freed: what
            // remains of it would be a peak that is no harmonic of this one.
            const double margin = test::aliasMargin(spectrum, hz);
            EXPECT_GE(margin, 40.0) << hz << " Hz";
            const double blep = test::aliasMargin(Spectrum(test::polyBlepSaw(hz, RATE, FFT_FRAMES), RATE), hz);
            const double naive = test::aliasMargin(Spectrum(test::naiveSaw(hz, RATE, FFT_FRAMES), RATE), hz);
            EXPECT_GE(margin, blep + 8.0) << hz << " Hz: ours " << margin << " dB, PolyBLEP " << blep
                                          << " dB, naive " << naive << " dB";
        }
        const Spectrum chord(heldNote(r, 3), RATE);
        for (float pitch : {60.0f, 64.0f, 67.0f}) {
            EXPECT_NEAR(chord.peakFrequency(hzOf(pitch), 6.0), hzOf(pitch), 0.5) << "pitch " << pitch;
        }
        // Released, the chord's voices fade and are freed: the last beat is silent.
        ASSERT_GE(r.left.size(), 5 * FRAMES_PER_NOTE);
        const auto tail = r.left.begin() + std::ptrdiff_t(4 * FRAMES_PER_NOTE + 24000);
        EXPECT_EQ(*std::max_element(tail, r.left.end(), [](float x, float y) { return std::fabs(x) < std::fabs(y); }),
                  0.0f);
    }
}

TEST(NoteVoiceOscillatorRender, ShapeAndSubChangeWhatEveryVoiceSounds)
{
    // Shape -1: a square wave, its even harmonics 40 dB down.
    const Spectrum square(heldNote(render(tmo::test::engineProgram(), {-1.0f, 0.0f}), 0), RATE);
    const double fundamental = square.peakLevel(440.0, 10.0);
    EXPECT_NEAR(square.peakFrequency(440.0, 10.0), 440.0, 0.5);
    for (int k = 2; k * 440 < 20000; k += 2) {
        EXPECT_LE(square.peakLevel(440.0 * k, 3.0), fundamental - 40.0) << "harmonic " << k;
    }
    // Sub 1: the fundamental an octave lower.
    const Spectrum sub(heldNote(render(tmo::test::engineProgram(), {0.0f, 1.0f}), 0), RATE);
    EXPECT_NEAR(sub.peakFrequency(220.0, 10.0), 220.0, 0.5);
    EXPECT_NEAR(*std::max_element(sub.decibels.begin() + 4, sub.decibels.end()), sub.peakLevel(220.0, 10.0), 0.01);
}

} // namespace
} // namespace tmo::common_atoms
