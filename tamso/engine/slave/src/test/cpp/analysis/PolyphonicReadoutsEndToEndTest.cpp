// Readouts of a polyphonic instrument in the real engine program: a native
// device of four voices on the small project's instrument track takes the
// clip's notes through the notes-in proxy into a polyphonic note voice atom
// whose per-voice pitch feeds a value LED, a gain-change meter and a
// polyphonic observer; an audio voice combiner ends each released voice
// after its fade. A second LED and meter read the pitch from a per-voice
// atom of stereo ports, a third pair from one at twice the engine's rate,
// so that each of their voice inputs reads through a converter of its own.
// The clip holds keys 60, 64 and 67 and releases 67 halfway.
// The bounce is paced in real time while the stand-in reads the records as
// the user interface does: the LEDs must show the sum of the sounding
// voices' pitches, the observer each sounding voice's pitch.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "DeviceBounce.h"
#include "RenderQueueSession.h"
#include "AtomInstruments.h"
#include "modrix/core/ArrayAttributeDefinition.h"
#include "modrix/core/BoolAttributeDefinition.h"
#include "modrix/core/Int32AttributeDefinition.h"
#include "startup/EngineProgramPath.h"
#include "tmo/analysis/PolyphonicObserverAtom.h"
#include "tmo/analysis/ValueLedAtom.h"
#include "tmo/component/ComponentSettings.h"
#include "tmo/component/Port.h"
#include "tmo/core/AudioPort.h"
#include "tmo/core/GainChangeMeterAtom.h"
#include "tmo/core/InportConnection.h"
#include "tmo/core/Oversampling.h"
#include "tmo/core/SharedMemoryAnalysisAtom.h"
#include "tmo/core/TamsoCoreModule.h"
#include "tmo/common_atoms/ConstantMultiplyAtom.h"
#include "tmo/common_atoms/TamsoCommonAtomsModule.h"
#include "tmo/device/DeviceContents.h"
#include "tmo/device/ProxyInPortComponent.h"
#include "tmo/document/TamsoDocument.h"
#include "tmo/master/Metronome.h"
#include "tmo/resource/EngineSharedMemoryHelper.h"
#include "tmo/test/TrackDocument.h"
#include "tmo/track/Track.h"
#include "tmo/voice/AudioVoiceCombinerAtom.h"
#include "tmo/voice/PolyphonicNoteVoiceAtom.h"

namespace tmo::core {
namespace {

using Held = std::vector<base::core::SmartPtr<modrix::core::ModelObject>>;
using Snapshot = std::vector<float>;

constexpr int32_t VOICES = 4;

// Header offset of the first record in the stand-in's chunk (past the
// task's progress cell), the distance between records, and the observer's
// size (an LED's is one float).
constexpr uint32_t RECORDS = 2048;
constexpr uint32_t RECORD_STRIDE = 256;
constexpr uint32_t OBSERVER_BYTES = 4 * (1 + 3 * VOICES);

template <class T>
T loadAt(const uint8_t* at)
{
    return std::atomic_ref<T>(*reinterpret_cast<T*>(const_cast<uint8_t*>(at))).load(std::memory_order_acquire);
}

// What a readout's record shows: an LED its value; the observer its count,
// then the values of the voices it lists, in ascending order (which voice
// plays which key is the allocator's business).
Snapshot ledAt(const uint8_t* chunk, uint32_t offset)
{
    return {loadAt<float>(chunk + offset + 8)};
}

Snapshot observerAt(const uint8_t* chunk, uint32_t offset)
{
    const uint8_t* data = chunk + offset + 8;
    const int32_t count = loadAt<int32_t>(data);
    Snapshot shown{float(count)};
    for (int32_t k = 0; k < std::clamp(count, 0, VOICES); ++k) {
        shown.push_back(loadAt<float>(data + 4 * (1 + 3 * k)));
    }
    std::sort(shown.begin() + 1, shown.end());
    return shown;
}

enum class Kind { valueLed, gainMeter, observer };

// Where a readout takes the voices' pitch from: the voice atom itself, or a
// per-voice atom that passes it on through stereo ports or at twice the
// engine's rate.
enum class Feed { pitch, stereo, twiceTheRate };

struct Readout {
    const char* name;
    Kind kind;
    Feed feed;
    Snapshot allHeld;      // keys 60, 64 and 67 sound
    Snapshot afterRelease; // 67 has ended
};

const std::vector<Readout>& readouts()
{
    const Snapshot chord{191.0f}, left{124.0f};
    static const std::vector<Readout> table = {
        {"value LED", Kind::valueLed, Feed::pitch, chord, left},
        {"gain-change meter", Kind::gainMeter, Feed::pitch, chord, left},
        {"polyphonic observer", Kind::observer, Feed::pitch, {3.0f, 60.0f, 64.0f, 67.0f}, {2.0f, 60.0f, 64.0f}},
        {"value LED, stereo voices", Kind::valueLed, Feed::stereo, chord, left},
        {"gain-change meter, stereo voices", Kind::gainMeter, Feed::stereo, chord, left},
        {"value LED, voices at twice the rate", Kind::valueLed, Feed::twiceTheRate, chord, left},
        {"gain-change meter, voices at twice the rate", Kind::gainMeter, Feed::twiceTheRate, chord, left},
    };
    return table;
}

uint32_t offsetOf(std::size_t readout)
{
    return RECORDS + uint32_t(readout) * RECORD_STRIDE;
}

Snapshot read(const uint8_t* chunk, std::size_t readout)
{
    const uint32_t offset = offsetOf(readout);
    return readouts()[readout].kind == Kind::observer ? observerAt(chunk, offset) : ledAt(chunk, offset);
}

// Each readout's record as it changed while the engine ran: one snapshot per
// change, taken when two reads a moment apart agree (the observer writes
// its count and values one after another; a record never written holds
// NaN and shows no snapshot).
void watch(const uint8_t* chunk, const std::atomic<bool>& ended, std::vector<std::vector<Snapshot>>& seen)
{
    seen.assign(readouts().size(), {});
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!ended && std::chrono::steady_clock::now() < limit) {
        for (std::size_t r = 0; r < readouts().size(); ++r) {
            const Snapshot first = read(chunk, r);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            const Snapshot second = read(chunk, r);
            if (first == second && (seen[r].empty() || seen[r].back() != first)) {
                seen[r].push_back(first);
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void showAt(EngineAnalysisHelper* helper, uint32_t offset)
{
    helper->setShouldBeUpdatedByEngine(true);
    static_cast<EngineSharedMemoryHelper*>(helper)->setSharedMemoryId(int32_t(offset));
}

// A per-voice atom that passes the pitch on unchanged (times 1) through a
// stereo or a mono inport and outport, at `rate` when given.
common_atoms::ConstantMultiplyAtom* passOn(tmo::test::ContentsMaker& maker, bool stereo, Oversampling* rate = nullptr)
{
    auto* atom = maker.make<common_atoms::ConstantMultiplyAtom>(
        common_atoms::TamsoCommonAtomsModule::instance->constantMultiplyAtomClass.get());
    AudioPort* in = stereo ? maker.stereoPort() : maker.monoPort();
    AudioPort* out = stereo ? maker.stereoPort() : maker.monoPort();
    if (rate != nullptr) {
        in->setOversampling(rate);
        out->setOversampling(rate);
        atom->setOversampling(rate);
    }
    atom->insertIntoInPorts(in, 0);
    atom->insertIntoOutPorts(out, 0);
    atom->setConstantValue(1.0);
    return atom;
}

// notes-in -> polyphonic note voice atom -> (its pitch, per voice) the
// readouts of the table, directly or through a pass-on atom of stereo ports
// or of twice the rate, and an audio voice combiner with a 10 ms fade; the
// device's audio passes through.
void addInstrument(Track* track, Held& held)
{
    TamsoCoreModule& m = *TamsoCoreModule::instance;
    common_atoms::TamsoCommonAtomsModule& a = *common_atoms::TamsoCommonAtomsModule::instance;
    uint32_t nextId = 90000;
    tmo::test::ContentsMaker maker(nextId);
    maker.withNotesIn = true;
    common_atoms::PolyphonicNoteVoiceAtom* voices = tmo::test::makeNoteVoiceAtom(maker, VOICES);
    auto* stereo = passOn(maker, true);
    auto* fast = passOn(maker, false, Oversampling::OS2X);
    auto* combiner = maker.make<common_atoms::AudioVoiceCombinerAtom>(a.audioVoiceCombinerAtomClass.get());
    combiner->insertIntoInPorts(maker.monoPort(), 0);
    combiner->insertIntoInPorts(maker.monoPort(), 1);
    combiner->insertIntoOutPorts(maker.monoPort(), 0);
    combiner->setFadeOutTime(10);

    // Each reader with its source and the source's outport of the pitch.
    struct From {
        Component* source;
        int32_t outport;
    };
    const From pitch{voices, 1};
    std::vector<std::pair<Component*, From>> readers{{stereo, pitch}, {fast, pitch}, {combiner, pitch}};
    for (std::size_t r = 0; r < readouts().size(); ++r) {
        const Readout& readout = readouts()[r];
        Component* atom = nullptr;
        if (readout.kind == Kind::observer) {
            auto* observer = maker.make<PolyphonicObserverAtom>(m.polyphonicObserverAtomClass.get());
            observer->insertIntoInPorts(maker.monoPort(), 0);
            observer->setDimensions(1);
            showAt(observer->getEngineAnalysisHelper(), offsetOf(r));
            atom = observer;
        } else {
            SharedMemoryAnalysisAtom* led =
                readout.kind == Kind::valueLed
                    ? static_cast<SharedMemoryAnalysisAtom*>(maker.make<ValueLedAtom>(m.valueLedAtomClass.get()))
                    : maker.make<GainChangeMeterAtom>(m.gainChangeMeterAtomClass.get());
            showAt(led->getEngineAnalysisHelper(), offsetOf(r));
            tmo::test::member<modrix::core::BoolAttributeDefinition>(led, "prevent_parent_from_sleeping")
                ->storeValue(led, true);
            atom = led;
        }
        const From passed{readout.feed == Feed::stereo ? stereo : fast, 0};
        readers.emplace_back(atom, readout.feed == Feed::pitch ? pitch : passed);
    }

    std::vector<Component*> middle{voices};
    for (const auto& reader : readers) {
        middle.push_back(reader.first);
    }
    DeviceContents* contents = maker.addDevice(
        track->getDeviceChain(), true, middle,
        [&](ProxyInPortComponent*) {
            ComponentSettings* settings = maker.settingsFrom({maker.notesIn});
            settings->setIsEffectivelyPolyphonic(true);
            voices->setSettings(settings);
            for (const auto& [reader, from] : readers) {
                settings = maker.settingsFrom({from.source});
                settings->setIsEffectivelyPolyphonic(true);
                settings->getInportConnectionsAt(0)->setEngineOutportIndex(from.outport);
                reader->setSettings(settings);
            }
        },
        tmo::test::OutputFrom::audioIn);
    tmo::test::member<modrix::core::Int32AttributeDefinition>(contents, "allocated_voices")->storeValue(contents, VOICES);
    held.insert(held.end(), maker.held.begin(), maker.held.end());
}

// The instrument track through the master at unity, the metronome off; the
// clip starts 60, 64 and 67 on beat 0, releases 67 on beat 2 and the others
// with its end on beat 4.
void playChord(modrix::core::ModelObject& document, tmo::test::MilestoneProject& project, Held& held)
{
    Metronome* metronome = static_cast<TamsoDocument&>(document).getMetronome();
    tmo::test::member<modrix::core::BoolAttributeDefinition>(metronome, "metronome_enabled")
        ->storeValue(metronome, false);
    project.instrument->setActive(true);
    tmo::test::setUnityInTheCentre(project.instrument);
    std::vector<unsigned char> events;
    for (int key : {60, 64, 67}) {
        tmo::test::appendNote(events, 0.0, 1, key, 0.8f);
    }
    tmo::test::appendNote(events, 2.0, 2, 67, 0.0f);
    for (int key : {60, 64}) {
        tmo::test::appendNote(events, 4.0, 2, key, 0.0f);
    }
    tmo::test::member<modrix::core::ByteArrayAttributeDefinition>(project.noteContent, "engine_playback_events")
        ->getValueReference(project.noteContent) = events;
    tmo::test::setContentStop(project.noteContent, 4.0);
    addInstrument(project.instrument, held);
}

std::string describe(const std::vector<Snapshot>& seen)
{
    std::ostringstream out;
    for (const Snapshot& s : seen) {
        out << "[";
        for (float v : s) {
            out << " " << v;
        }
        out << " ]";
    }
    return out.str();
}

TEST(PolyphonicReadoutsEndToEnd, LedsShowTheSumOfTheSoundingVoicesAndTheObserverEachVoice)
{
    Held held;
    std::vector<std::vector<Snapshot>> seen;
    tmo::test::WatchedChunk watched;
    watched.prepare = [](modrix::core::ModelObject&, uint8_t* chunk, uint32_t&) {
        for (std::size_t r = 0; r < readouts().size(); ++r) {
            const uint64_t bytes = readouts()[r].kind == Kind::observer ? OBSERVER_BYTES : 4;
            std::memcpy(chunk + offsetOf(r), &bytes, sizeof bytes);
            std::memset(chunk + offsetOf(r) + 8, 0xFF, bytes);
        }
    };
    watched.watch = [&](uint8_t* chunk, const std::atomic<bool>& ended) { watch(chunk, ended, seen); };
    // Paced as a user hears it, so that the records can be read between
    // the chord and the release; nothing is sent during the render.
    tmo::test::EditDuringRender during;
    during.prepare = [&](modrix::core::ModelObject& document, tmo::test::MilestoneProject& project) {
        playChord(document, project, held);
    };
    during.when = "\x01";
    during.send = [](modrix::testserver::TestServerConnection&) {};

    const tmo::test::Bounce b = tmo::test::bounce(
        tmo::test::engineProgram(), [](DeviceChain*, uint32_t&) {}, nullptr, &watched, &during);
    EXPECT_TRUE(b.finished) << b.log;
    EXPECT_EQ(b.exitStatus, 0) << b.log;
    EXPECT_EQ(b.log.find("Abort in process"), std::string::npos) << b.log;
    ASSERT_EQ(seen.size(), readouts().size());

    for (std::size_t r = 0; r < readouts().size(); ++r) {
        const Readout& readout = readouts()[r];
        SCOPED_TRACE(readout.name);
        // The chord, then, once 67 has faded out, the two keys left.
        const auto chord = std::find(seen[r].begin(), seen[r].end(), readout.allHeld);
        const std::vector<Snapshot> shown(chord, chord + std::min<std::ptrdiff_t>(2, seen[r].end() - chord));
        EXPECT_EQ(shown, (std::vector<Snapshot>{readout.allHeld, readout.afterRelease}))
            << "seen:" << describe(seen[r]);
    }
}

} // namespace
} // namespace tmo::core
