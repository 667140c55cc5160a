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
#include <utility>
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
#include "tmo/common_atoms/ArpeggiatorAtom.h"
#include "tmo/common_atoms/ConstantBooleanValueAtom.h"
#include "tmo/common_atoms/ConstantIntegerValueAtom.h"
#include "tmo/common_atoms/ConstantValueAtom.h"
#include "tmo/common_atoms/SurgeClassicOscillatorAtom.h"
#include "tmo/common_atoms/TamsoCommonAtomsModule.h"
#include "tmo/component/ComponentSettings.h"
#include "tmo/core/InportConnection.h"
#include "tmo/component/Port.h"
#include "tmo/core/AudioPort.h"
#include "tmo/core/BooleanPort.h"
#include "tmo/core/IntegerPort.h"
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
    // Inports of an arpeggiator atom between the notes-in proxy and the
    // voices, each fed by a constant atom of its kind (audio, integer or
    // bool); no arpeggiator when empty.
    enum Kind { audio, integer, boolean };
    struct Setting {
        uint32_t inport;
        double value;
        Kind kind;
    };
    std::vector<Setting> arpeggiator;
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
    ArpeggiatorAtom* arpeggiator =
        sound.arpeggiator.empty() ? nullptr : maker.make<ArpeggiatorAtom>(a.arpeggiatorAtomClass.get());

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

    std::vector<core::Component*> settingSources;
    for (const Sound::Setting& setting : sound.arpeggiator) {
        if (setting.kind == Sound::audio) {
            auto* atom = maker.make<ConstantValueAtom>(a.constantValueAtomClass.get());
            atom->insertIntoOutPorts(maker.monoPort(), 0);
            atom->setConstantValue(setting.value);
            settingSources.push_back(atom);
        } else if (setting.kind == Sound::integer) {
            auto* atom = maker.make<ConstantIntegerValueAtom>(a.constantIntegerValueAtomClass.get());
            atom->insertIntoOutPorts(maker.make<core::IntegerPort>(core::TamsoCoreModule::instance->integerPortClass.get()), 0);
            atom->setConstantValue(int32_t(setting.value));
            settingSources.push_back(atom);
        } else {
            auto* atom = maker.make<ConstantBooleanValueAtom>(a.constantBooleanValueAtomClass.get());
            atom->insertIntoOutPorts(maker.make<core::BooleanPort>(core::TamsoCoreModule::instance->booleanPortClass.get()), 0);
            atom->setConstantValue(setting.value != 0.0);
            settingSources.push_back(atom);
        }
    }
    std::vector<core::Component*> middle = settingSources;
    if (arpeggiator != nullptr) {
        middle.push_back(arpeggiator);
    }
    for (core::Component* c : {static_cast<core::Component*>(voices), static_cast<core::Component*>(shape),
                               static_cast<core::Component*>(half), static_cast<core::Component*>(sub),
                               static_cast<core::Component*>(osc), static_cast<core::Component*>(combiner)}) {
        middle.push_back(c);
    }
    core::DeviceContents* contents = maker.addDevice(chain, true, middle, [&](core::ProxyInPortComponent*) {
        for (ConstantValueAtom* k : {shape, half, sub}) {
            k->setSettings(maker.settingsFrom({}));
        }
        const auto polyphonic = [&](core::Component* c, std::vector<core::Component*> sources) {
            core::ComponentSettings* settings = maker.settingsFrom(std::move(sources));
            settings->setIsEffectivelyPolyphonic(true);
            c->setSettings(settings);
        };
        if (arpeggiator != nullptr) {
            std::vector<core::Component*> sources(1, maker.notesIn);
            for (std::size_t k = 0; k < sound.arpeggiator.size(); ++k) {
                const uint32_t inport = sound.arpeggiator[k].inport;
                sources.resize(std::max<std::size_t>(sources.size(), inport + 1), nullptr);
                sources[inport] = settingSources[k];
            }
            arpeggiator->setSettings(maker.settingsFrom(sources));
            for (core::Component* source : settingSources) {
                source->setSettings(maker.settingsFrom({}));
            }
        }
        polyphonic(voices, {arpeggiator != nullptr ? static_cast<core::Component*>(arpeggiator) : maker.notesIn});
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
    instrument->setActive(true);
    tmo::test::setUnityInTheCentre(instrument);

    std::vector<unsigned char> events;
    if (!sound.arpeggiator.empty()) {
        // The chord held for the whole clip, for the arpeggiator to play.
        for (int key : {60, 64, 67}) {
            tmo::test::appendNote(events, 0.0, 1, key, 0.8f);
        }
        for (int key : {60, 64, 67}) {
            tmo::test::appendNote(events, 8.0, 2, key, 0.0f);
        }
    }
    for (int i = 0; i < 3 && sound.arpeggiator.empty(); ++i) {
        tmo::test::appendNote(events, 2.0 * i, 1, 69 + 12 * i, 0.8f);
        tmo::test::appendNote(events, 2.0 * i + 2.0, 2, 69 + 12 * i, 0.0f);
    }
    for (int key : {60, 64, 67}) {
        if (sound.arpeggiator.empty()) {
            tmo::test::appendNote(events, 6.0, 1, key, 0.8f);
        }
    }
    for (int key : {60, 64, 67}) {
        if (sound.arpeggiator.empty()) {
            tmo::test::appendNote(events, 8.0, 2, key, 0.0f);
        }
    }
    member<modrix::core::ByteArrayAttributeDefinition>(project.noteContent, "engine_playback_events")
        ->getValueReference(project.noteContent) = events;
    member<modrix::core::DoubleAttributeDefinition>(project.noteClip, "duration")->storeValue(project.noteClip, 8.0);
    // The content ends with the clip.
    tmo::test::setContentStop(project.noteContent, 8.0);
    tmo::test::setRenderEnd(project, 10.0);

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

// The chord held through an arpeggiator atom whose inports hold up, four
// steps per beat, a gate of 0.5, four steps with the second an octave up
// and the fourth skipped: in the bounce each step starts a note 6,000
// frames after the last (a quarter beat at 120 beats per minute) whose
// pitch is the pattern's key with its step's transposition. A voice that
// starts within a block is heard from its step's frame exactly, though its
// oscillator ran the whole block; the first, started at a block's first
// frame, is heard once its freshly started oscillator first sounds.
TEST(NoteVoiceOscillatorRender, AnArpeggiatorAtomPlaysTheHeldChordStepByStep)
{
    Sound sound;
    sound.arpeggiator = {{3, 4.0, Sound::audio},   {4, 1.0, Sound::integer},  {5, 1.0, Sound::integer},
                         {6, 4.0, Sound::integer}, {8, 0.5, Sound::audio},    {42, 12.0, Sound::integer},
                         {67, 1.0, Sound::boolean}};
    const Render r = render(tmo::test::engineProgram(), sound);
    // Onsets: the first loud frame after at least 1,000 quiet ones.
    std::vector<std::size_t> onsets;
    std::size_t quiet = 1000;
    for (std::size_t i = 0; i < r.left.size() && i < 8 * 24000; ++i) {
        if (std::fabs(r.left[i]) > 1e-3f) {
            if (quiet >= 1000) {
                onsets.push_back(i);
            }
            quiet = 0;
        } else {
            ++quiet;
        }
    }
    ASSERT_GE(onsets.size(), 10u) << r.log;
    // Atom steps 0, 1, 2, 0, ... (3 skipped) over the pattern 60, 64, 67.
    const std::vector<double> keys = {60, 76, 67, 60, 76, 67, 60, 76, 67};
    for (std::size_t k = 0; k < keys.size(); ++k) {
        SCOPED_TRACE(k);
        std::vector<float> note(r.left.begin() + std::ptrdiff_t(onsets[k] + 200),
                                r.left.begin() + std::ptrdiff_t(onsets[k] + 200 + 2048));
        const Spectrum spectrum(note, RATE);
        double loudest = -1.0;
        double level = -1e9;
        for (double key : {60.0, 64.0, 67.0, 72.0, 76.0, 79.0}) {
            const double l = spectrum.peakLevel(hzOf(key), 8.0);
            if (l > level) {
                level = l;
                loudest = key;
            }
        }
        EXPECT_EQ(loudest, keys[k]);
    }
    EXPECT_LT(onsets[0], 200u);
    for (std::size_t k = 1; k < 10; ++k) {
        EXPECT_EQ(onsets[k], k * 6000) << "step " << k;
    }
}

} // namespace
} // namespace tmo::common_atoms
