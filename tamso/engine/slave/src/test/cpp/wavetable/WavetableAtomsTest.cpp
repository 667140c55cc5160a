// The model side of the wavetables: the document's wavetable loading its file
// once and caching what it builds (refusing what cannot be built with one
// line), and what the oscillator's and the provider's setters tell their
// nodes; the processors take the atom's settings when they are built.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "base/core/SmartPtr.h"
#include "engine/core/Arguments.h"
#include "engine/core/Oversampling.h"
#include "engine/core/PortLayout.h"
#include "support/TempDir.h"
#include "support/TestEngine.h"
#include "tmo/common_atoms/TamsoCommonAtomsModule.h"
#include "tmo/common_atoms/WavetablePhaseMode.h"
#include "tmo/common_atoms/WavetableUnisonModel.h"
#include "tmo/core/TamsoCoreModule.h"
#include "tmo/engine/EngineObjectNode.h"
#include "tmo/oscillator/EngineWavetable.h"
#include "tmo/oscillator/WavetableOscillatorAtom.h"
#include "tmo/oscillator/WavetableOscillatorAtomProcessor.h"
#include "tmo/oscillator/WavetableProviderAtom.h"
#include "tmo/oscillator/WavetableProviderAtomProcessor.h"
#include "tmo/test/EngineModel.h"
#include "tmo/test/RecordingNodeManager.h"
#include "tmo/test/RequiredTargets.h"
#include "tmo/test/WavetableFile.h"

namespace tmo::common_atoms {
namespace {

using base::core::SmartPtr;
using modrix::core::ModelObject;

// A file of `count` cycles of `size` float samples (a ramp).
std::string wavetableFile(base::core::test::TempDir& dir, std::int32_t size, std::int16_t count)
{
    // The number keeps file names apart, since one test may write several wavetables into the same
    // directory.
    static int files = 0;
    const std::string path = dir.file(("wavetable-" + std::to_string(++files) + ".wt").c_str());
    // The ramp scales with `size`: for 256 samples it runs from 1.0 through 0.0 at sample 128 to
    // -0.9921875 at sample 255. Both cycles of a two-cycle file are alike, as the cycle argument
    // is unused.
    test::writeWavetableFile(path, size, count,
                             [&](std::int32_t, std::int32_t i) { return 1.0f - 2.0f * float(i) / float(size); });
    return path;
}

// Records what atoms send to their nodes. Atoms and wavetables share one `held` list, and the
// nodes are removed in TearDown() while the engine and the recording manager still exist.
class WavetableAtomsTest : public ::testing::Test {
protected:
    // Looks the class up by its qualified name, so `name` is given without the module prefix. `T`
    // must match that class, or the cast gives null and the node creation below fails.
    template <class T>
    T* make(const char* name, bool withNode = true)
    {
        test::engineModel();
        auto* c = test::engineModel().findClass(base::core::String((std::string("tamso_common_atoms.") + name).c_str()));
        held.push_back(test::makeWithRequiredTargets(c, nextId));
        auto* atom = dynamic_cast<T*>(held.back().get());
        if (withNode) {
            EXPECT_NE(atom->template createNode<core::EngineObjectNode>(), nullptr) << name;
        }
        // Drops what creation itself recorded, so a test sees just the messages its own calls
        // cause.
        manager.records.clear();
        return atom;
    }
    core::EngineWavetable* wavetable(std::int32_t size = 256, std::int16_t count = 2)
    {
        test::engineModel();
        held.push_back(test::makeWithRequiredTargets(core::TamsoCoreModule::instance->engineWavetableClass.get(), nextId));
        auto* w = dynamic_cast<core::EngineWavetable*>(held.back().get());
        w->load(wavetableFile(dir, size, count));
        return w;
    }
    // Runs before the fixture's members are destroyed. takeNode() hands the node over, so it is
    // deleted here once, and the cast passes over held objects that are not engine objects.
    void TearDown() override
    {
        for (auto& object : held) {
            if (auto* engineObject = dynamic_cast<core::EngineObject*>(object.get())) {
                delete engineObject->takeNode();
            }
        }
    }
    // The messages since the last look: "<id> <tag>:<value>", objects as "object" or "null".
    std::vector<std::string> sent()
    {
        std::vector<std::string> lines;
        for (const test::NodeRecord& record : manager.messages()) {
            std::ostringstream line;
            line << record.kindOrMessageId;
            for (const test::RecordedArgument& a : record.arguments) {
                line << " " << a.tag << ":";
                // Objects (tag 12) are written as a word because their addresses change from run
                // to run; a test that cares which object was sent uses `manager.inspect`.
                if (a.tag == 12) {
                    line << (a.pointer != nullptr ? "object" : "null");
                } else {
                    line << a.integer;
                }
            }
            lines.push_back(line.str());
        }
        // Emptied after reading, so the next call reports later messages only.
        manager.records.clear();
        return lines;
    }

    base::core::test::TempDir dir;
    engine::test::TestEngine engine;
    test::RecordingNodeManager manager;
    // Declared after `manager`, which it needs when constructed, and destroyed before it.
    test::ActiveNodeManager active{manager};
    std::vector<SmartPtr<ModelObject>> held;
    uint32_t nextId = 1;
};

using Lines = std::vector<std::string>;

TEST_F(WavetableAtomsTest, AWavetableBuildsEachFormOnceAndRefusesWhatItCannotPlayOnce)
{
    core::EngineWavetable* w = wavetable();
    ASSERT_NE(w->getWavetableData(), nullptr);
    // Matches the helper's default of two cycles.
    EXPECT_EQ(w->getWavetableData()->tableCount, 2);
    // Six independent slots, each built once.
    std::vector<core::PlaybackWavetableData*> slots;
    // Spread off comes first, so slots 0 to 2 are modes 0 to 2 without spread and slots 3 to 5 the
    // same modes with it. The check against slots[1] further down relies on this order.
    for (bool spread : {false, true}) {
        for (std::int32_t mode = 0; mode < 3; ++mode) {
            SmartPtr<core::PlaybackWavetableData> a = w->createPlaybackWavetableData(mode, spread);
            ASSERT_NE(a, nullptr);
            EXPECT_EQ(a.get(), w->createPlaybackWavetableData(mode, spread).get());
            EXPECT_EQ(a->variantCount, spread ? 16 : 1);
            for (core::PlaybackWavetableData* other : slots) {
                EXPECT_NE(other, a.get());
            }
            // A raw pointer is enough: `a` goes out of scope, but the wavetable keeps what it
            // built, as the repeated request above shows.
            slots.push_back(a.get());
        }
    }
    EXPECT_EQ(w->createPlaybackWavetableData(7, false).get(), slots[1]) << "an unknown mode reads as original";
    SmartPtr<core::SpectralWavetableData> spectral = w->createSpectralWavetableData(16);
    ASSERT_NE(spectral, nullptr);
    EXPECT_EQ(spectral.get(), w->createSpectralWavetableData(16).get());
    EXPECT_EQ(spectral->partialCount, 16u);

    // A cycle of 12 samples loads but cannot be played: one line however often it is asked for.
    core::EngineWavetable* twelve = wavetable(12, 1);
    ASSERT_NE(twelve->getWavetableData(), nullptr);
    ::testing::internal::CaptureStderr();
    // Asked twice on purpose: the failure has to be remembered, so that the second request returns
    // null without another line on stderr.
    EXPECT_EQ(twelve->createPlaybackWavetableData(1, false), nullptr);
    EXPECT_EQ(twelve->createPlaybackWavetableData(1, false), nullptr);
    const std::string lines = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 1) << lines;
    // Nothing loaded: nothing to build.
    core::EngineWavetable* missing = wavetable();
    ::testing::internal::CaptureStderr();
    // Made by hand because wavetable() would load a valid file, and here the very first load has
    // to fail.
    auto* empty = dynamic_cast<core::EngineWavetable*>(
        held.emplace_back(test::makeWithRequiredTargets(core::TamsoCoreModule::instance->engineWavetableClass.get(), nextId))
            .get());
    empty->load(dir.file("no-such-file.wt"));
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("Error loading wavetable"), std::string::npos);
    EXPECT_EQ(empty->createPlaybackWavetableData(1, false), nullptr);
    EXPECT_EQ(empty->createSpectralWavetableData(16), nullptr);
    // This one already loaded a good file inside wavetable(). A second load must leave that data
    // in place, even though the path does not exist.
    missing->load(dir.file("no-such-file.wt"));
    EXPECT_NE(missing->getWavetableData(), nullptr) << "loaded once, never again";
}

// The playback tables depend on phase mode and spread, so those two setters send their own message
// and then the tables again. The unison model and index interpolation do not affect the tables and
// send one message each.
TEST_F(WavetableAtomsTest, OscillatorSettersTellTheNodeAndResendTheTables)
{
    auto* osc = make<WavetableOscillatorAtom>("wavetable_oscillator_atom");
    EXPECT_EQ(osc->getPhaseMode(), WavetablePhaseMode::original);
    EXPECT_EQ(osc->getUnisonModel(), WavetableUnisonModel::flat);
    osc->setEngineWavetable(nullptr);
    // Discards the message caused by setting null, which would otherwise appear in the first row.
    manager.records.clear();
    core::EngineWavetable* w = wavetable();
    struct Row {
        const char* what;
        std::function<void()> change;
        Lines expected;
    };
    // Rows build on each other: the phase mode is changed while no wavetable is set, so the tables
    // go out as null, and the next row sends a real object. Module oversampling sends nothing; a
    // processor takes it when it is built.
    const Row rows[] = {
        {"a unison model", [&] { osc->setUnisonModel(WavetableUnisonModel::pyramid); }, {"2 1:1"}},
        {"the same model", [&] { osc->setUnisonModel(WavetableUnisonModel::pyramid); }, {"2 1:1"}},
        {"no interpolation", [&] { osc->setDisableIndexInterpolation(true); }, {"3 3:1"}},
        {"a phase mode without a wavetable", [&] { osc->setPhaseMode(WavetablePhaseMode::aligned); }, {"4 1:2", "0 12:null"}},
        {"a wavetable", [&] { osc->setEngineWavetable(w); }, {"0 12:object"}},
        {"the same wavetable", [&] { osc->setEngineWavetable(w); }, {"0 12:object"}},
        {"phase spread", [&] { osc->setEnableUnisonPhaseSpread(true); }, {"5 3:1", "0 12:object"}},
        {"module oversampling", [&] { osc->setModuleOversampling(true); }, {}},
    };
    for (const Row& r : rows) {
        r.change();
        EXPECT_EQ(sent(), r.expected) << r.what;
    }
    // The tables sent are the wavetable's own for the current mode and spread.
    const void* last = nullptr;
    // Catches the object itself, which sent() reduces to a word.
    manager.inspect = [&](uint32_t, const engine::Arguments& arguments) { last = arguments.getObject(0); };
    osc->sendWavetableToNode();
    // Mode 2 and spread on are what the rows left behind (aligned, then spread). The same pointer
    // comes back because the wavetable builds each form once.
    EXPECT_EQ(last, w->createPlaybackWavetableData(2, true).get());
}

TEST_F(WavetableAtomsTest, ProcessorsTakeTheirAtomsSettingsAndData)
{
    core::EngineWavetable* w = wavetable();
    // No node is needed, as the processor below reads the atom through its layout.
    auto* osc = make<WavetableOscillatorAtom>("wavetable_oscillator_atom", false);
    osc->setEngineWavetable(w);
    osc->setUnisonModel(WavetableUnisonModel::prime);
    osc->setPhaseMode(WavetablePhaseMode::diffused);
    osc->setModuleOversampling(true);
    engine::PortLayout layout;
    layout.outportTypes = {1};
    layout.oversampling = engine::getOversamplingOneX();
    layout.atom = osc;
    // The constructor copies the settings, so the atom has to be complete by this point.
    WavetableOscillatorAtomProcessor oscillator(&layout, nullptr);
    EXPECT_TRUE(oscillator.moduleOversampling);
    // Enums arrive as ordinals: prime is 2 and diffused is 0, the mode used to look up the
    // expected tables below.
    EXPECT_EQ(oscillator.unisonModel, 2);
    EXPECT_EQ(oscillator.phaseMode, 0);
    EXPECT_FALSE(oscillator.disableIndexInterpolation);
    EXPECT_EQ(oscillator.playbackData.get(), w->createPlaybackWavetableData(0, false).get());

    auto* provider = make<WavetableProviderAtom>("wavetable_provider_atom");
    provider->setEngineWavetable(w);
    const void* sentData = nullptr;
    manager.inspect = [&](uint32_t, const engine::Arguments& arguments) { sentData = arguments.getObject(0); };
    // The wavetable was already set before `inspect` was installed, so what is caught here can
    // only come from the repeated call.
    provider->setEngineWavetable(w);
    EXPECT_EQ(sentData, w->getWavetableData().get()) << "sent again when the target is unchanged";
    engine::PortLayout events;
    events.outportTypes = {kWavetableEventPortType};
    events.oversampling = engine::getOversamplingOneX();
    events.atom = provider;
    WavetableProviderAtomProcessor providing(&events, nullptr);
    EXPECT_TRUE(providing.emitWavetable);
    // The provider passes on the wavetable's loaded data itself, not a playback form built from it
    // as the oscillator uses.
    EXPECT_EQ(providing.wavetableData.get(), w->getWavetableData().get());
}

} // namespace
} // namespace tmo::common_atoms
