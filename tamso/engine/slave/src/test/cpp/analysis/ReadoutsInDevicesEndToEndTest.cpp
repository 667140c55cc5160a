// Readouts among a device's components in the real engine program: a native
// device on the master's chain of the render queue's small project holds an
// oscilloscope, a note LED and a value LED, fed by its own atoms (constants,
// and a note generator held on by a constant gate), and is bounced in real
// time against the stand-in session. The stand-in plays the user interface:
// it takes the oscilloscope's frames (resetting the handshake) and reads the
// LEDs' records, which must show what the atoms put out.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "DeviceBounce.h"
#include "modrix/core/BoolAttributeDefinition.h"
#include "startup/EngineProgramPath.h"
#include "tmo/analysis/NoteLedAtom.h"
#include "tmo/analysis/OscilloscopeAtom.h"
#include "tmo/analysis/ValueLedAtom.h"
#include "tmo/common_atoms/ConstantBooleanValueAtom.h"
#include "tmo/common_atoms/ConstantIntegerValueAtom.h"
#include "tmo/common_atoms/ConstantValueAtom.h"
#include "tmo/common_atoms/NoteGeneratorAtom.h"
#include "tmo/common_atoms/TamsoCommonAtomsModule.h"
#include "tmo/component/ComponentSettings.h"
#include "tmo/component/Port.h"
#include "tmo/core/AudioPort.h"
#include "tmo/core/BooleanPortBase.h"
#include "tmo/core/IntegerPortBase.h"
#include "tmo/core/NotePortBase.h"
#include "tmo/core/SharedMemoryAnalysisAtom.h"
#include "tmo/core/TamsoCoreModule.h"
#include "tmo/device/DeviceChain.h"
#include "tmo/device/ProxyInPortComponent.h"
#include "tmo/resource/EngineSharedMemoryHelper.h"
#include "tmo/test/TrackDocument.h"

namespace tmo::core {
namespace {

using Held = std::vector<base::core::SmartPtr<modrix::core::ModelObject>>;

// Header offsets of the records in the stand-in's chunk (past the task's
// progress cell).
constexpr uint32_t NOTE_LED = 2048;
constexpr uint32_t VALUE_LED = 2560;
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
    int32_t points = 0;
    std::vector<float> a, b; // min, max per point, oldest first
};

struct Seen {
    uint32_t framesTaken = 0;
    ScopeFrame last;
    int32_t noteLed = -1;
    float valueLed = -1.0f;
};

// Takes the scope's frames as the user interface does until the render has
// ended and a few frames were taken, then reads the LEDs.
void watch(uint8_t* chunk, const std::atomic<bool>& ended, Seen& seen)
{
    uint8_t* scope = chunk + SCOPE + 8;
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!(ended && seen.framesTaken >= 3) && std::chrono::steady_clock::now() < limit) {
        if (loadAt<uint8_t>(scope) == 2) {
            ScopeFrame frame;
            frame.mode = scope[2];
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
    seen.noteLed = loadAt<int32_t>(chunk + NOTE_LED + 8);
    seen.valueLed = loadAt<float>(chunk + VALUE_LED + 8);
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

TEST(ReadoutsInDevicesEndToEnd, AScopeAndTwoLedsAmongADevicesAtomsShowWhatTheAtomsPutOut)
{
    Held held;
    Seen seen;
    tmo::test::WatchedChunk watched;
    watched.prepare = [](modrix::core::ModelObject&, uint8_t* chunk, uint32_t&) {
        setHeader(chunk, NOTE_LED, 4);
        setHeader(chunk, VALUE_LED, 4);
        setHeader(chunk, SCOPE, SCOPE_BYTES);
        std::memset(chunk + NOTE_LED + 8, 0xFF, 4);
        std::memset(chunk + VALUE_LED + 8, 0xFF, 4);
    };
    watched.watch = [&](uint8_t* chunk, const std::atomic<bool>& ended) { watch(chunk, ended, seen); };

    const tmo::test::AddDevices device = [&](DeviceChain* chain, uint32_t& nextId) {
        TamsoCoreModule& m = *TamsoCoreModule::instance;
        common_atoms::TamsoCommonAtomsModule& a = *common_atoms::TamsoCommonAtomsModule::instance;
        tmo::test::ContentsMaker maker(nextId);
        auto port = [&](modrix::core::ClassDefinition* c) { return maker.make<Port>(c); };
        auto constant = [&](double value) {
            auto* atom = maker.make<common_atoms::ConstantValueAtom>(a.constantValueAtomClass.get());
            atom->insertIntoOutPorts(maker.monoPort(), 0);
            atom->setConstantValue(value);
            return atom;
        };
        common_atoms::ConstantValueAtom* half = constant(0.5);
        common_atoms::ConstantValueAtom* quarterDown = constant(-0.25);
        common_atoms::ConstantValueAtom* velocity = constant(0.75);
        auto integer = [&](int32_t value) {
            auto* atom = maker.make<common_atoms::ConstantIntegerValueAtom>(a.constantIntegerValueAtomClass.get());
            atom->insertIntoOutPorts(port(m.integerPortClass.get()), 0);
            atom->setConstantValue(value);
            return atom;
        };
        common_atoms::ConstantIntegerValueAtom* freeRunning = integer(2);
        common_atoms::ConstantIntegerValueAtom* key = integer(60);
        auto* gate = maker.make<common_atoms::ConstantBooleanValueAtom>(a.constantBooleanValueAtomClass.get());
        gate->insertIntoOutPorts(port(m.booleanPortClass.get()), 0);
        gate->setConstantValue(true);
        auto* notes = maker.make<common_atoms::NoteGeneratorAtom>(a.noteGeneratorAtomClass.get());
        notes->insertIntoInPorts(port(m.booleanPortClass.get()), 0);
        notes->insertIntoInPorts(port(m.integerPortClass.get()), 1);
        notes->insertIntoInPorts(maker.monoPort(), 2);
        notes->insertIntoOutPorts(port(m.notePortClass.get()), 0);

        auto* scope = maker.make<OscilloscopeAtom>(m.oscilloscopeAtomClass.get());
        auto* noteLed = maker.make<NoteLedAtom>(m.noteLedAtomClass.get());
        auto* valueLed = maker.make<ValueLedAtom>(m.valueLedAtomClass.get());
        showAt(scope, SCOPE);
        showAt(noteLed, NOTE_LED);
        showAt(valueLed, VALUE_LED);

        const std::vector<Component*> middle{half, quarterDown, velocity, freeRunning, key, gate,
                                             notes, scope, noteLed, valueLed};
        maker.addDevice(
            chain, true, middle,
            [&](ProxyInPortComponent*) {
                for (Component* source : {static_cast<Component*>(half), static_cast<Component*>(quarterDown),
                                          static_cast<Component*>(velocity), static_cast<Component*>(freeRunning),
                                          static_cast<Component*>(key), static_cast<Component*>(gate)}) {
                    source->setSettings(maker.settingsFrom({}));
                }
                notes->setSettings(maker.settingsFrom({gate, key, velocity}));
                // Traces A and B, frequency, the two scales unfed; the trigger mode.
                scope->setSettings(maker.settingsFrom({half, quarterDown, nullptr, nullptr, nullptr, freeRunning}));
                noteLed->setSettings(maker.settingsFrom({notes}));
                valueLed->setSettings(maker.settingsFrom({half}));
            },
            tmo::test::OutputFrom::audioIn);
        held.insert(held.end(), maker.held.begin(), maker.held.end());
    };
    const tmo::test::Bounce b = tmo::test::bounce(tmo::test::engineProgram(), device, nullptr, &watched);
    EXPECT_TRUE(b.finished) << b.log;
    EXPECT_EQ(b.exitStatus, 0) << b.log;
    EXPECT_EQ(b.log.find("Abort in process"), std::string::npos) << b.log;

    // The scope runs free (its trigger mode from the integer atom) and shows
    // the two constants on every point of its last frame.
    ASSERT_GE(seen.framesTaken, 3u);
    EXPECT_EQ(seen.last.mode, 2);
    EXPECT_EQ(seen.last.points, int32_t(POINTS));
    std::size_t otherA = 0, otherB = 0;
    for (std::size_t i = 0; i < 2 * POINTS; ++i) {
        otherA += seen.last.a[i] != 0.5f ? 1 : 0;
        otherB += seen.last.b[i] != -0.25f ? 1 : 0;
    }
    EXPECT_EQ(otherA, 0u) << "trace A: first point " << seen.last.a[0] << " / " << seen.last.a[1];
    EXPECT_EQ(otherB, 0u) << "trace B: first point " << seen.last.b[0] << " / " << seen.last.b[1];
    EXPECT_EQ(seen.noteLed, 1) << "the generator's note is held";
    EXPECT_EQ(seen.valueLed, 0.5f);
}

} // namespace
} // namespace tmo::core
