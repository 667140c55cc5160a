// Readouts of a polyphonic instrument in the real engine program: a native
// device of four voices on the small project's instrument track takes the
// clip's notes through the notes-in proxy into a polyphonic note voice atom
// whose per-voice pitch feeds a value LED, a gain-change meter and a
// polyphonic observer; an audio voice combiner ends each released voice
// after its fade. The clip holds keys 60, 64 and 67 and releases 67 halfway.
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
#include "tmo/core/SharedMemoryAnalysisAtom.h"
#include "tmo/core/TamsoCoreModule.h"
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

// Header offsets of the records in the stand-in's chunk (past the task's
// progress cell), and their sizes.
constexpr uint32_t VALUE_LED = 2048;
constexpr uint32_t GAIN_METER = 2304;
constexpr uint32_t OBSERVER = 2560;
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

Snapshot observerAt(const uint8_t* chunk)
{
    const uint8_t* data = chunk + OBSERVER + 8;
    const int32_t count = loadAt<int32_t>(data);
    Snapshot shown{float(count)};
    for (int32_t k = 0; k < std::clamp(count, 0, VOICES); ++k) {
        shown.push_back(loadAt<float>(data + 4 * (1 + 3 * k)));
    }
    std::sort(shown.begin() + 1, shown.end());
    return shown;
}

struct Readout {
    const char* name;
    std::function<Snapshot(const uint8_t*)> read;
    Snapshot allHeld;     // keys 60, 64 and 67 sound
    Snapshot afterRelease; // 67 has ended
};

const std::vector<Readout>& readouts()
{
    static const std::vector<Readout> table = {
        {"value LED", [](const uint8_t* c) { return ledAt(c, VALUE_LED); }, {191.0f}, {124.0f}},
        {"gain-change meter", [](const uint8_t* c) { return ledAt(c, GAIN_METER); }, {191.0f}, {124.0f}},
        {"polyphonic observer", observerAt, {3.0f, 60.0f, 64.0f, 67.0f}, {2.0f, 60.0f, 64.0f}},
    };
    return table;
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
            const Snapshot first = readouts()[r].read(chunk);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            const Snapshot second = readouts()[r].read(chunk);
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

// notes-in -> polyphonic note voice atom -> (its pitch, per voice) the
// three readouts and an audio voice combiner with a 10 ms fade; the device's
// audio passes through.
void addInstrument(Track* track, Held& held)
{
    TamsoCoreModule& m = *TamsoCoreModule::instance;
    common_atoms::TamsoCommonAtomsModule& a = *common_atoms::TamsoCommonAtomsModule::instance;
    uint32_t nextId = 90000;
    tmo::test::ContentsMaker maker(nextId);
    maker.withNotesIn = true;
    common_atoms::PolyphonicNoteVoiceAtom* voices = tmo::test::makeNoteVoiceAtom(maker, VOICES);
    auto* combiner = maker.make<common_atoms::AudioVoiceCombinerAtom>(a.audioVoiceCombinerAtomClass.get());
    combiner->insertIntoInPorts(maker.monoPort(), 0);
    combiner->insertIntoInPorts(maker.monoPort(), 1);
    combiner->insertIntoOutPorts(maker.monoPort(), 0);
    combiner->setFadeOutTime(10);

    auto* led = maker.make<ValueLedAtom>(m.valueLedAtomClass.get());
    auto* meter = maker.make<GainChangeMeterAtom>(m.gainChangeMeterAtomClass.get());
    auto* observer = maker.make<PolyphonicObserverAtom>(m.polyphonicObserverAtomClass.get());
    observer->insertIntoInPorts(maker.monoPort(), 0);
    observer->setDimensions(1);
    showAt(led->getEngineAnalysisHelper(), VALUE_LED);
    showAt(meter->getEngineAnalysisHelper(), GAIN_METER);
    showAt(observer->getEngineAnalysisHelper(), OBSERVER);
    for (SharedMemoryAnalysisAtom* readout : {static_cast<SharedMemoryAnalysisAtom*>(led),
                                              static_cast<SharedMemoryAnalysisAtom*>(meter)}) {
        tmo::test::member<modrix::core::BoolAttributeDefinition>(readout, "prevent_parent_from_sleeping")
            ->storeValue(readout, true);
    }

    const std::vector<Component*> readers{combiner, led, meter, observer};
    std::vector<Component*> middle{voices};
    middle.insert(middle.end(), readers.begin(), readers.end());
    DeviceContents* contents = maker.addDevice(
        track->getDeviceChain(), true, middle,
        [&](ProxyInPortComponent*) {
            ComponentSettings* settings = maker.settingsFrom({maker.notesIn});
            settings->setIsEffectivelyPolyphonic(true);
            voices->setSettings(settings);
            // Each reader takes the allocator's second output, the voice's pitch.
            for (Component* reader : readers) {
                settings = maker.settingsFrom({voices});
                settings->setIsEffectivelyPolyphonic(true);
                settings->getInportConnectionsAt(0)->setEngineOutportIndex(1);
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
        const std::pair<uint32_t, uint32_t> records[] = {{VALUE_LED, 4}, {GAIN_METER, 4}, {OBSERVER, OBSERVER_BYTES}};
        for (auto [offset, bytes] : records) {
            const uint64_t header = bytes;
            std::memcpy(chunk + offset, &header, sizeof header);
            std::memset(chunk + offset + 8, 0xFF, bytes);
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
