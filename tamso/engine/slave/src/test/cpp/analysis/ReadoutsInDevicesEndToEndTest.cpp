// Readouts among a device's components in the real engine program: a native
// device on the master's chain of the render queue's small project holds
// readouts fed by its own atoms (constants, and a note generator held on by a
// constant gate) or left unfed with a constant, and is bounced in real time
// against the stand-in session. The stand-in plays the user interface: it
// takes the oscilloscope's frames (resetting the handshake) and reads the
// other records, which must show what the atoms, the constants or the
// converters between other channel counts and rates put out.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "DeviceBounce.h"
#include "modrix/core/BoolAttributeDefinition.h"
#include "startup/EngineProgramPath.h"
#include "tmo/analysis/BooleanObserverAtom.h"
#include "tmo/analysis/IntObserverAtom.h"
#include "tmo/analysis/NoteLedAtom.h"
#include "tmo/analysis/OscilloscopeAtom.h"
#include "tmo/analysis/SpectrumAnalyserComponent.h"
#include "tmo/analysis/ValueLedAtom.h"
#include "tmo/analysis/VuMeterAtom.h"
#include "tmo/common_atoms/ConstantBooleanValueAtom.h"
#include "tmo/common_atoms/ConstantIntegerValueAtom.h"
#include "tmo/common_atoms/ConstantValueAtom.h"
#include "tmo/common_atoms/NoteGeneratorAtom.h"
#include "tmo/common_atoms/TamsoCommonAtomsModule.h"
#include "tmo/component/ComponentSettings.h"
#include "tmo/component/Port.h"
#include "tmo/core/AudioPort.h"
#include "tmo/core/BooleanPortBase.h"
#include "tmo/core/ChannelCount.h"
#include "tmo/core/InportConnection.h"
#include "tmo/core/IntegerPortBase.h"
#include "tmo/core/NotePortBase.h"
#include "tmo/core/Oversampling.h"
#include "tmo/core/SharedMemoryAnalysisAtom.h"
#include "tmo/core/TamsoCoreModule.h"
#include "tmo/device/DeviceChain.h"
#include "tmo/device/ProxyInPortComponent.h"
#include "tmo/resource/EngineSharedMemoryHelper.h"
#include "tmo/test/EngineModel.h"
#include "tmo/test/TrackDocument.h"

namespace tmo::core {
namespace {

using Held = std::vector<base::core::SmartPtr<modrix::core::ModelObject>>;

// Header offsets of the records in the stand-in's chunk (past the task's
// progress cell): small records from SMALL on, the oscilloscope's at SCOPE.
constexpr uint32_t SMALL = 2048;
constexpr uint32_t SMALL_STRIDE = 128;
constexpr uint32_t NOTE_LED = SMALL;
constexpr uint32_t VALUE_LED = SMALL + 512;
constexpr uint32_t SCOPE = 4096;
constexpr uint32_t SCOPE_BYTES = 10820;
constexpr uint32_t POINTS = 675;

void setHeader(uint8_t* chunk, uint32_t offset, uint64_t size)
{
    std::memcpy(chunk + offset, &size, sizeof size);
}

template <class T>
T loadAt(const uint8_t* at)
{
    return std::atomic_ref<T>(*reinterpret_cast<T*>(const_cast<uint8_t*>(at))).load(std::memory_order_acquire);
}

// The oscilloscope's frame as the stand-in took it.
struct ScopeFrame {
    uint8_t mode = 0;
    float scaleA = 0.0f, scaleB = 0.0f;
    int32_t points = 0;
    std::vector<float> a, b; // min, max per point, oldest first
};

struct Seen {
    uint32_t framesTaken = 0;
    ScopeFrame last;
    std::vector<uint8_t> small; // the chunk from SMALL to SCOPE once the render has ended

    template <class T>
    T at(uint32_t offset) const
    {
        T value;
        std::memcpy(&value, small.data() + (offset - SMALL), sizeof value);
        return value;
    }
};

// Takes the scope's frames as the user interface does until the render has
// ended and a few frames were taken, then reads the small records.
void watch(uint8_t* chunk, const std::atomic<bool>& ended, Seen& seen)
{
    uint8_t* scope = chunk + SCOPE + 8;
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!(ended && seen.framesTaken >= 3) && std::chrono::steady_clock::now() < limit) {
        if (loadAt<uint8_t>(scope) == 2) {
            ScopeFrame frame;
            frame.mode = scope[2];
            std::memcpy(&frame.scaleA, scope + 8, sizeof frame.scaleA);
            std::memcpy(&frame.scaleB, scope + 12, sizeof frame.scaleB);
            std::memcpy(&frame.points, scope + 16, sizeof frame.points);
            frame.a.resize(2 * POINTS);
            frame.b.resize(2 * POINTS);
            std::memcpy(frame.a.data(), scope + 20, 8 * POINTS);
            std::memcpy(frame.b.data(), scope + 5420, 8 * POINTS);
            seen.last = frame;
            ++seen.framesTaken;
            std::atomic_ref<uint8_t>(*scope).store(0, std::memory_order_release);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    for (uint32_t offset = SMALL; offset < SCOPE; ++offset) {
        seen.small.push_back(loadAt<uint8_t>(chunk + offset));
    }
}

// A record of `bytes` at `offset`, filled with 0xFF: what no readout writes.
void layOut(uint8_t* chunk, uint32_t offset, uint32_t bytes)
{
    setHeader(chunk, offset, bytes);
    std::memset(chunk + offset + 8, 0xFF, bytes);
}

// The readout's helper fills the record whose header lies at `offset`; the
// readout keeps its device awake while it is looked at.
void showAt(SharedMemoryAnalysisAtom* readout, uint32_t offset)
{
    auto* helper = static_cast<EngineSharedMemoryHelper*>(readout->getEngineAnalysisHelper());
    helper->setShouldBeUpdatedByEngine(true);
    helper->setSharedMemoryId(int32_t(offset));
    test::member<modrix::core::BoolAttributeDefinition>(readout, "prevent_parent_from_sleeping")
        ->storeValue(readout, true);
}

// The device's constant atoms, at the engine's rate unless `rate` says otherwise.
struct Constants {
    explicit Constants(tmo::test::ContentsMaker& maker) : maker(maker) {}

    common_atoms::ConstantValueAtom* audio(double value, AudioPort* port, Oversampling* rate = nullptr)
    {
        auto* atom = maker.make<common_atoms::ConstantValueAtom>(atoms().constantValueAtomClass.get());
        if (rate != nullptr) {
            port->setOversampling(rate);
            atom->setOversampling(rate);
        }
        atom->insertIntoOutPorts(port, 0);
        atom->setConstantValue(value);
        return atom;
    }
    common_atoms::ConstantIntegerValueAtom* integer(int32_t value, Oversampling* rate = nullptr)
    {
        return valueAtom<common_atoms::ConstantIntegerValueAtom>(atoms().constantIntegerValueAtomClass.get(),
                                                                 TamsoCoreModule::instance->integerPortClass.get(),
                                                                 value, rate);
    }
    common_atoms::ConstantBooleanValueAtom* boolean(bool value, Oversampling* rate = nullptr)
    {
        return valueAtom<common_atoms::ConstantBooleanValueAtom>(atoms().constantBooleanValueAtomClass.get(),
                                                                 TamsoCoreModule::instance->booleanPortClass.get(),
                                                                 value, rate);
    }
    // A constant of an event value, with one outport of `portClass`.
    template <class Atom, class Value>
    Atom* valueAtom(modrix::core::ClassDefinition* atomClass, modrix::core::ClassDefinition* portClass, Value value,
                    Oversampling* rate)
    {
        auto* atom = maker.make<Atom>(atomClass);
        atom->insertIntoOutPorts(maker.make<Port>(portClass), 0);
        if (rate != nullptr) {
            atom->setOversampling(rate);
        }
        atom->setConstantValue(value);
        return atom;
    }

    static common_atoms::TamsoCommonAtomsModule& atoms() { return *common_atoms::TamsoCommonAtomsModule::instance; }

    tmo::test::ContentsMaker& maker;
};

// A device's components, in order, and their settings once the proxies exist.
struct DeviceParts {
    std::vector<Component*> middle;
    std::function<void()> connect;
};

// The engine program's run of one device on the master's chain, whose parts
// `add` makes (ids from the maker's on), with the records `prepare` lays
// out in the chunk.
Seen bounceWatched(const std::function<DeviceParts(tmo::test::ContentsMaker&)>& add,
                   const std::function<void(uint8_t*)>& prepare)
{
    Held held;
    Seen seen;
    tmo::test::WatchedChunk watched;
    watched.prepare = [&](modrix::core::ModelObject&, uint8_t* chunk, uint32_t&) { prepare(chunk); };
    watched.watch = [&](uint8_t* chunk, const std::atomic<bool>& ended) { watch(chunk, ended, seen); };
    const tmo::test::AddDevices device = [&](DeviceChain* chain, uint32_t& nextId) {
        tmo::test::ContentsMaker maker(nextId);
        const DeviceParts parts = add(maker);
        maker.addDevice(
            chain, true, parts.middle, [&](ProxyInPortComponent*) { parts.connect(); },
            tmo::test::OutputFrom::audioIn);
        held.insert(held.end(), maker.held.begin(), maker.held.end());
    };
    const tmo::test::Bounce b = tmo::test::bounce(tmo::test::engineProgram(), device, nullptr, &watched);
    EXPECT_TRUE(b.finished) << b.log;
    EXPECT_EQ(b.exitStatus, 0) << b.log;
    EXPECT_EQ(b.log.find("Abort in process"), std::string::npos) << b.log;
    return seen;
}

// How many of a trace's points differ from `value`.
std::size_t pointsOtherThan(const std::vector<float>& trace, float value)
{
    std::size_t other = 0;
    for (float point : trace) {
        other += point != value ? 1 : 0;
    }
    return other;
}

TEST(ReadoutsInDevicesEndToEnd, AScopeAndTwoLedsAmongADevicesAtomsShowWhatTheAtomsPutOut)
{
    const auto add = [](tmo::test::ContentsMaker& maker) {
        TamsoCoreModule& m = *TamsoCoreModule::instance;
        Constants constant(maker);
        auto* half = constant.audio(0.5, maker.monoPort());
        auto* quarterDown = constant.audio(-0.25, maker.monoPort());
        auto* velocity = constant.audio(0.75, maker.monoPort());
        auto* freeRunning = constant.integer(2);
        auto* key = constant.integer(60);
        auto* gate = constant.boolean(true);
        auto* notes = maker.make<common_atoms::NoteGeneratorAtom>(Constants::atoms().noteGeneratorAtomClass.get());
        notes->insertIntoInPorts(maker.make<Port>(m.booleanPortClass.get()), 0);
        notes->insertIntoInPorts(maker.make<Port>(m.integerPortClass.get()), 1);
        notes->insertIntoInPorts(maker.monoPort(), 2);
        notes->insertIntoOutPorts(maker.make<Port>(m.notePortClass.get()), 0);

        auto* scope = maker.make<OscilloscopeAtom>(m.oscilloscopeAtomClass.get());
        auto* noteLed = maker.make<NoteLedAtom>(m.noteLedAtomClass.get());
        auto* valueLed = maker.make<ValueLedAtom>(m.valueLedAtomClass.get());
        showAt(scope, SCOPE);
        showAt(noteLed, NOTE_LED);
        showAt(valueLed, VALUE_LED);
        DeviceParts parts;
        parts.middle = {half, quarterDown, velocity, freeRunning, key, gate, notes, scope, noteLed, valueLed};
        parts.connect = [=, &maker] {
            for (Component* source : std::vector<Component*>{half, quarterDown, velocity, freeRunning, key, gate}) {
                source->setSettings(maker.settingsFrom({}));
            }
            notes->setSettings(maker.settingsFrom({gate, key, velocity}));
            // Traces A and B, frequency, the two scales unfed; the trigger mode.
            scope->setSettings(maker.settingsFrom({half, quarterDown, nullptr, nullptr, nullptr, freeRunning}));
            noteLed->setSettings(maker.settingsFrom({notes}));
            valueLed->setSettings(maker.settingsFrom({half}));
        };
        return parts;
    };
    const Seen seen = bounceWatched(add, [](uint8_t* chunk) {
        layOut(chunk, NOTE_LED, 4);
        layOut(chunk, VALUE_LED, 4);
        setHeader(chunk, SCOPE, SCOPE_BYTES);
    });

    // The scope runs free (its trigger mode from the integer atom) and shows
    // the two constants on every point of its last frame.
    ASSERT_GE(seen.framesTaken, 3u);
    EXPECT_EQ(seen.last.mode, 2);
    EXPECT_EQ(seen.last.points, int32_t(POINTS));
    EXPECT_EQ(pointsOtherThan(seen.last.a, 0.5f), 0u) << "trace A: first point " << seen.last.a[0];
    EXPECT_EQ(pointsOtherThan(seen.last.b, -0.25f), 0u) << "trace B: first point " << seen.last.b[0];
    EXPECT_EQ(seen.at<int32_t>(NOTE_LED + 8), 1) << "the generator's note is held";
    EXPECT_EQ(seen.at<float>(VALUE_LED + 8), 0.5f);
}

// Every readout inport of a type that has a constant, left unfed, reads the
// constant of its settings; one fed by an atom of another channel count or
// another rate reads it through a converter. One device holds a row of
// readouts, each with its record; the oscilloscope takes all three at once.
TEST(ReadoutsInDevicesEndToEnd, ReadoutsReadTheirConstantsAndTheirConvertedSources)
{
    using Check = std::function<void(const Seen&, uint32_t data)>;
    struct Row {
        const char* readout;
        std::function<SharedMemoryAnalysisAtom*(tmo::test::ContentsMaker&)> make;
        uint32_t recordBytes;
        std::vector<int32_t> feeds; // the source of each inport, by Source; -1 for none
        std::vector<double> constants; // of each unfed inport, in order
        Check check;
    };
    // The device's sources.
    enum Source : int32_t { stereoHalf, monoQuarter, fastMono, fastBool, fastInt };
    tmo::test::engineModel();
    TamsoCoreModule& m = *TamsoCoreModule::instance;
    auto make = [](modrix::core::ClassDefinition* c) {
        return [c](tmo::test::ContentsMaker& maker) { return maker.make<SharedMemoryAnalysisAtom>(c); };
    };
    auto stereoMeter = [&](tmo::test::ContentsMaker& maker) {
        auto* meter = maker.make<VuMeterAtom>(m.vuMeterAtomClass.get());
        meter->setChannelCount(ChannelCount::stereo);
        return meter;
    };
    auto analyser = [&](Oversampling* rate) {
        return [&m, rate](tmo::test::ContentsMaker& maker) {
            auto* analyser = maker.make<SpectrumAnalyserComponent>(m.spectrumAnalyserComponentClass.get());
            analyser->setEffectiveFftOrder(5);
            analyser->setOversampling(rate);
            return analyser;
        };
    };
    auto value = [](float expected) {
        return [expected](const Seen& seen, uint32_t data) { EXPECT_EQ(seen.at<float>(data), expected); };
    };
    // Peaks left and right, in the power domain.
    auto peaks = [](float expected) {
        return [expected](const Seen& seen, uint32_t data) {
            EXPECT_EQ(seen.at<float>(data), expected);
            EXPECT_EQ(seen.at<float>(data + 4), expected);
        };
    };
    // The power at DC of a constant, once at least one spectrum was written.
    auto dcPower = [](float expected) {
        return [expected](const Seen& seen, uint32_t data) {
            EXPECT_GE(seen.at<uint32_t>(data), 1u);
            EXPECT_NEAR(seen.at<float>(data + 4), expected, 1e-6f);
        };
    };
    const Row rows[] = {
        {"value LED, unfed", make(m.valueLedAtomClass.get()), 4, {-1}, {0.375}, value(0.375f)},
        {"value LED, stereo source", make(m.valueLedAtomClass.get()), 4, {stereoHalf}, {}, value(0.5f)},
        {"value LED, four times the rate", make(m.valueLedAtomClass.get()), 4, {fastMono}, {}, value(0.625f)},
        {"stereo level meter, unfed", stereoMeter, 24, {-1}, {0.5}, peaks(0.25f)},
        {"stereo level meter, mono source", stereoMeter, 24, {monoQuarter}, {}, peaks(0.0625f)},
        {"boolean observer, unfed", make(m.booleanObserverAtomClass.get()), 1, {-1}, {1.0},
         [](const Seen& seen, uint32_t data) { EXPECT_EQ(seen.at<uint8_t>(data), 1); }},
        {"boolean observer, four times the rate", make(m.booleanObserverAtomClass.get()), 1, {fastBool}, {},
         [](const Seen& seen, uint32_t data) { EXPECT_EQ(seen.at<uint8_t>(data), 1); }},
        {"integer observer, four times the rate", make(m.intObserverAtomClass.get()), 4, {fastInt}, {},
         [](const Seen& seen, uint32_t data) { EXPECT_EQ(seen.at<int32_t>(data), 7); }},
        {"spectrum analyser, stereo source", analyser(Oversampling::OS1X), 4 + 4 * 17, {stereoHalf}, {},
         dcPower(0.25f)},
        {"spectrum analyser at twice the rate", analyser(Oversampling::OS2X), 4 + 4 * 17, {monoQuarter}, {},
         dcPower(0.0625f)},
    };
    ASSERT_LE(SMALL + std::size(rows) * SMALL_STRIDE, SCOPE);

    const auto add = [&](tmo::test::ContentsMaker& maker) {
        Constants constant(maker);
        const std::vector<Component*> sources = {
            constant.audio(0.5, maker.stereoPort()),
            constant.audio(0.25, maker.monoPort()),
            constant.audio(0.625, maker.monoPort(), Oversampling::OS4X),
            constant.boolean(true, Oversampling::OS4X),
            constant.integer(7, Oversampling::OS4X),
        };
        DeviceParts parts;
        parts.middle = sources;
        std::vector<std::pair<Component*, const Row*>> readouts;
        for (std::size_t r = 0; r < std::size(rows); ++r) {
            SharedMemoryAnalysisAtom* readout = rows[r].make(maker);
            showAt(readout, SMALL + uint32_t(r) * SMALL_STRIDE);
            readouts.emplace_back(readout, &rows[r]);
            parts.middle.push_back(readout);
        }
        // Traces A (stereo) and B (four times the rate); the frequency (0
        // keeps the step), the two scales and the trigger mode (2: free
        // running) unfed.
        auto* scope = maker.make<OscilloscopeAtom>(m.oscilloscopeAtomClass.get());
        showAt(scope, SCOPE);
        parts.middle.push_back(scope);
        parts.connect = [=, &maker] {
            auto settingsOf = [&](const std::vector<int32_t>& feeds, const std::vector<double>& constants) {
                std::vector<Component*> from;
                for (int32_t feed : feeds) {
                    from.push_back(feed >= 0 ? sources[std::size_t(feed)] : nullptr);
                }
                ComponentSettings* settings = maker.settingsFrom(from);
                std::size_t unfed = 0;
                for (std::size_t i = 0; i < feeds.size(); ++i) {
                    if (feeds[i] < 0) {
                        settings->getInportConnectionsAt(i)->setUnconnectedValue(constants.at(unfed++));
                    }
                }
                return settings;
            };
            for (Component* source : sources) {
                source->setSettings(maker.settingsFrom({}));
            }
            for (const auto& [readout, row] : readouts) {
                readout->setSettings(settingsOf(row->feeds, row->constants));
            }
            scope->setSettings(settingsOf({stereoHalf, fastMono, -1, -1, -1, -1}, {0.0, 1.5, 0.75, 2.0}));
        };
        return parts;
    };
    const Seen seen = bounceWatched(add, [&](uint8_t* chunk) {
        for (std::size_t r = 0; r < std::size(rows); ++r) {
            layOut(chunk, SMALL + uint32_t(r) * SMALL_STRIDE, rows[r].recordBytes);
        }
        setHeader(chunk, SCOPE, SCOPE_BYTES);
    });

    for (std::size_t r = 0; r < std::size(rows); ++r) {
        SCOPED_TRACE(rows[r].readout);
        rows[r].check(seen, SMALL + uint32_t(r) * SMALL_STRIDE + 8);
    }
    SCOPED_TRACE("oscilloscope");
    ASSERT_GE(seen.framesTaken, 3u);
    EXPECT_EQ(seen.last.mode, 2) << "the trigger mode's constant";
    EXPECT_EQ(seen.last.scaleA, 1.5f);
    EXPECT_EQ(seen.last.scaleB, 0.75f);
    EXPECT_EQ(pointsOtherThan(seen.last.a, 0.5f), 0u) << "trace A, stereo: first point " << seen.last.a[0];
    EXPECT_EQ(pointsOtherThan(seen.last.b, 0.625f), 0u) << "trace B, four times: first point " << seen.last.b[0];
}

} // namespace
} // namespace tmo::core
