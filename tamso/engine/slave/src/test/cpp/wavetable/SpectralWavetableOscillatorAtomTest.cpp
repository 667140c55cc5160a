// The spectral wavetable oscillator's model side and its processor's
// messages: what each setter tells the node (recording node manager), the
// data a real node manager hands the processors in one batch, the
// processors built from the atom, and what each message clears and
// chooses.

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "base/core/SmartPtr.h"
#include "engine/core/Arguments.h"
#include "engine/core/PortLayout.h"
#include "engine/core/ProcessorCreator.h"
#include "oscillator/SpectralOscillatorRig.h"
#include "support/TempDir.h"
#include "support/TestEngine.h"
#include "tmo/common_atoms/SpectralWavetableBankMode.h"
#include "tmo/common_atoms/SpectralWavetableNumOscillators.h"
#include "tmo/common_atoms/SpectralWavetablePmIndexMode.h"
#include "tmo/common_atoms/SpectralWavetableQualityMode.h"
#include "tmo/common_atoms/TamsoCommonAtomsModule.h"
#include "tmo/core/TamsoCoreModule.h"
#include "tmo/engine/EngineObjectNode.h"
#include "tmo/oscillator/EngineWavetable.h"
#include "tmo/oscillator/SpectralWavetableOscillatorAtom.h"
#include "tmo/oscillator/SpectralWavetableOscillatorAtomProcessor.h"
#include "tmo/test/EngineModel.h"
#include "tmo/test/RecordingNodeManager.h"
#include "tmo/test/RequiredTargets.h"

namespace tmo::common_atoms {
namespace {

using base::core::SmartPtr;
using modrix::core::ModelObject;
using Processor = SpectralWavetableOscillatorAtomProcessor;
using Lines = std::vector<std::string>;

// A file of `count` cycles of 64 float samples (a ramp).
std::string wavetableFile(base::core::test::TempDir& dir)
{
    static int files = 0;
    const std::string path = dir.file(("spectral-" + std::to_string(++files) + ".wt").c_str());
    std::ofstream out(path, std::ios::binary);
    const std::int32_t size = 64;
    const std::int16_t count = 2;
    const std::uint16_t flags = 0;
    out.write("vawt", 4);
    out.write(reinterpret_cast<const char*>(&size), 4);
    out.write(reinterpret_cast<const char*>(&count), 2);
    out.write(reinterpret_cast<const char*>(&flags), 2);
    for (std::int32_t i = 0; i < size * count; ++i) {
        const float v = 1.0f - 2.0f * float(i % size) / float(size);
        out.write(reinterpret_cast<const char*>(&v), 4);
    }
    return path;
}

// The chooser's instance of a key (the polynomial family unless `parabola`).
engine::ProcessFunc instance(int count, bool interpolation, bool scaling, int quality, bool parabola = false)
{
    return static_cast<engine::ProcessFunc>(
        SpectralWavetableOscillatorAtomProcessor::kKernels[parabola ? 1 : 0][std::size_t(count)][interpolation ? 1 : 0]
                                                          [scaling ? 1 : 0][std::size_t(quality)]);
}

class SpectralAtomTest : public ::testing::Test {
protected:
    SpectralWavetableOscillatorAtom* atom(bool withNode = true)
    {
        tmo::test::engineModel();
        auto* c = TamsoCommonAtomsModule::instance->spectralWavetableOscillatorAtomClass.get();
        held.push_back(tmo::test::makeWithRequiredTargets(c, nextId));
        auto* a = dynamic_cast<SpectralWavetableOscillatorAtom*>(held.back().get());
        if (withNode) {
            EXPECT_NE(a->createNode<core::EngineObjectNode>(), nullptr);
        }
        manager.records.clear();
        return a;
    }
    core::EngineWavetable* wavetable()
    {
        tmo::test::engineModel();
        held.push_back(tmo::test::makeWithRequiredTargets(core::TamsoCoreModule::instance->engineWavetableClass.get(), nextId));
        auto* w = dynamic_cast<core::EngineWavetable*>(held.back().get());
        w->load(wavetableFile(dir));
        return w;
    }
    void TearDown() override
    {
        for (auto& object : held) {
            if (auto* engineObject = dynamic_cast<core::EngineObject*>(object.get())) {
                delete engineObject->takeNode();
            }
        }
    }
    // "<id> <tag>:<value>" per message since the last look; objects as
    // "P<partials>" or "null".
    Lines sent()
    {
        Lines lines;
        for (const tmo::test::NodeRecord& record : manager.messages()) {
            std::ostringstream line;
            line << record.kindOrMessageId;
            for (const tmo::test::RecordedArgument& a : record.arguments) {
                line << " " << a.tag << ":";
                if (a.tag == 12) {
                    auto* data = static_cast<const core::SpectralWavetableData*>(a.pointer);
                    line << (data != nullptr ? "P" + std::to_string(data->partialCount) : "null");
                } else {
                    line << a.integer;
                }
            }
            lines.push_back(line.str());
        }
        manager.records.clear();
        return lines;
    }

    base::core::test::TempDir dir;
    engine::test::TestEngine engine;
    tmo::test::RecordingNodeManager manager;
    tmo::test::ActiveNodeManager active{manager};
    std::vector<SmartPtr<ModelObject>> held;
    uint32_t nextId = 1;
};

TEST_F(SpectralAtomTest, SettersTellTheNodeOnEveryCallAndTheDataGoesFirst)
{
    SpectralWavetableOscillatorAtom* osc = atom();
    EXPECT_EQ(osc->getNumOscillators(), SpectralWavetableNumOscillators::NumOsc128);
    EXPECT_EQ(osc->getBankMode(), SpectralWavetableBankMode::Group1);
    EXPECT_EQ(osc->getPmIndexMode(), SpectralWavetablePmIndexMode::Constant);
    EXPECT_EQ(osc->getQualityMode(), SpectralWavetableQualityMode::Normal);
    EXPECT_TRUE(osc->getHighQualitySine());
    EXPECT_TRUE(osc->getPhaseInterpolation());
    EXPECT_FALSE(osc->getModuleOversampling());
    core::EngineWavetable* w = wavetable();
    const std::int32_t references = w->getRefCount();
    struct Row {
        const char* what;
        std::function<void()> change;
        Lines expected;
    };
    const Row rows[] = {
        {"a count without a wavetable", [&] { osc->setNumOscillators(SpectralWavetableNumOscillators::NumOsc32); },
         {"0 12:null", "2 1:1"}},
        {"a wavetable", [&] { osc->setEngineWavetable(w); }, {"0 12:P32"}},
        {"the same wavetable", [&] { osc->setEngineWavetable(w); }, {"0 12:P32"}},
        {"a count", [&] { osc->setNumOscillators(SpectralWavetableNumOscillators::NumOsc512); },
         {"0 12:P512", "2 1:5"}},
        {"the same count", [&] { osc->setNumOscillators(SpectralWavetableNumOscillators::NumOsc512); },
         {"0 12:P512", "2 1:5"}},
        {"the sine", [&] { osc->setHighQualitySine(false); }, {"1 3:0"}},
        {"phase interpolation", [&] { osc->setPhaseInterpolation(false); }, {"3 3:0"}},
        {"the pm index mode", [&] { osc->setPmIndexMode(SpectralWavetablePmIndexMode::PartialScaling); }, {"4 1:1"}},
        {"the bank mode", [&] { osc->setBankMode(SpectralWavetableBankMode::GroupPrime); }, {"5 1:8"}},
        {"the same bank mode", [&] { osc->setBankMode(SpectralWavetableBankMode::GroupPrime); }, {"5 1:8"}},
        {"the quality", [&] { osc->setQualityMode(SpectralWavetableQualityMode::Ultra); }, {"6 1:2"}},
        {"module oversampling", [&] { osc->setModuleOversampling(true); }, {}},
        {"no wavetable", [&] { osc->setEngineWavetable(nullptr); }, {"0 12:null"}},
    };
    for (const Row& r : rows) {
        r.change();
        EXPECT_EQ(sent(), r.expected) << r.what;
        if (std::string(r.what) == "the same wavetable") {
            EXPECT_EQ(w->getRefCount(), references + 1) << "no second reference for the same wavetable";
        }
    }
    EXPECT_EQ(w->getRefCount(), references);
    // Each count's data is built once and shared.
    EXPECT_EQ(w->createSpectralWavetableData(512).get(), w->createSpectralWavetableData(512).get());
}

TEST_F(SpectralAtomTest, ProcessorsTakeTheAtomsSettingsAndDataAndSayHowManyPortsTheyHave)
{
    engine::PortLayout layout;
    layout.inportTypes = {1, 1, 1, 25, 25, 0, 26, 0, 1, 0, 0, 0, 25, 25, 0};
    layout.outportTypes = {1};
    layout.oversampling = engine::getOversamplingOneX();
    auto* creator = engine::ProcessorCreatorSingleton<Processor>::getInstance();

    SpectralWavetableOscillatorAtom* plain = atom(false);
    EXPECT_EQ(plain->getProcessorCreator(), creator);
    layout.atom = plain;
    ::testing::internal::CaptureStdout();
    Processor* defaults = creator->create(&layout, nullptr);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "NUM ports: 15\n");
    EXPECT_EQ(defaults->_spectralData, nullptr);
    EXPECT_EQ(defaults->chooseProcessFunc(nullptr).func, instance(3, true, false, 0))
        << "128 partials, interpolating, Constant, Normal, polynomial";
    EXPECT_EQ(defaults->_bankWeights, spectralBankWeights(0));
    delete defaults;

    SpectralWavetableOscillatorAtom* set = atom(false);
    core::EngineWavetable* w = wavetable();
    set->setEngineWavetable(w);
    set->setNumOscillators(SpectralWavetableNumOscillators::NumOsc64);
    set->setBankMode(SpectralWavetableBankMode::GroupRand2);
    set->setPmIndexMode(SpectralWavetablePmIndexMode::PartialScaling);
    set->setQualityMode(SpectralWavetableQualityMode::Medium);
    set->setHighQualitySine(false);
    set->setPhaseInterpolation(false);
    set->setModuleOversampling(true);
    layout.atom = set;
    ::testing::internal::CaptureStdout();
    Processor* taken = creator->create(&layout, nullptr);
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(taken->_spectralData.get(), w->createSpectralWavetableData(64).get());
    EXPECT_TRUE(taken->_moduleOversampling);
    EXPECT_FALSE(taken->_highQualitySine);
    EXPECT_FALSE(taken->_phaseInterpolation);
    EXPECT_EQ(taken->_pmIndexMode, 1);
    EXPECT_EQ(taken->_numOscillators, 2);
    EXPECT_EQ(taken->_bankMode, 10);
    EXPECT_EQ(taken->_qualityMode, 1);
    EXPECT_EQ(taken->_bankWeights, spectralBankWeights(10));
    delete taken;
}

// A processor with phases set and its chosen record.
struct Probe {
    explicit Probe(SpectralOscillatorSettings settings = {}) : rig(std::move(settings)) { fill(); }
    void fill()
    {
        for (int c = 0; c < 2; ++c) {
            for (int p = 0; p < 512; ++p) {
                rig.processor->_phases[c][p] = 0.5f;
            }
        }
    }
    // Entries of row 0 still set, and of row 1.
    int setEntries(int row) const
    {
        int n = 0;
        for (float p : rig.processor->_phases[row]) {
            n += p == 0.5f ? 1 : 0;
        }
        return n;
    }
    void send(engine::uint id, std::function<void(engine::ArgumentsToNode&)> add)
    {
        engine::ArgumentsToNode arguments;
        add(arguments);
        rig.processor->processMessage(id, &arguments);
    }
    engine::ProcessFunc chosen() const { return rig.processor->processFunc.func; }
    test::SpectralRig rig;
};


TEST(SpectralProcessorMessages, EachMessageClearsAndChoosesAsItShould)
{
    const struct {
        const char* what;
        engine::uint id;
        std::int32_t value;
        int keptEntries; // of 512 per row
        engine::ProcessFunc expected;
    } rows[] = {
        {"the sine", 1, 0, 512, instance(3, true, false, 0, true)},
        {"a count", 2, 0, 512 - 16, instance(0, true, false, 0)},
        {"the largest count", 2, 5, 0, instance(5, true, false, 0)},
        {"a count past the table", 2, 9, 512 - 128, instance(3, true, false, 0)},
        {"a negative count", 2, -1, 512 - 128, instance(3, true, false, 0)},
        {"no interpolation", 3, 0, 512 - 128, instance(3, false, false, 0)},
        {"partial scaling", 4, 1, 512 - 128, instance(3, true, true, 0)},
        {"pm mode 2", 4, 2, 512 - 128, instance(3, true, true, 0)},
        {"pm mode -1", 4, -1, 512 - 128, instance(3, true, true, 0)},
        {"a bank mode", 5, 8, 512 - 128, instance(3, true, false, 0)},
        {"Medium", 6, 1, 512 - 128, instance(3, true, false, 1)},
        {"Ultra", 6, 2, 512 - 128, instance(3, true, false, 2)},
        {"quality 3", 6, 3, 512 - 128, instance(3, true, false, 0)},
        {"quality -1", 6, -1, 512 - 128, instance(3, true, false, 0)},
        {"an unknown message", 7, 1, 512, instance(3, true, false, 0)},
    };
    for (const auto& r : rows) {
        Probe probe;
        const bool boolean = r.id == 1 || r.id == 3;
        probe.send(r.id, [&](engine::ArgumentsToNode& a) {
            if (boolean) {
                a.addBool(r.value != 0);
            } else {
                a.addInt(r.value);
            }
        });
        EXPECT_EQ(probe.setEntries(0), r.keptEntries) << r.what;
        EXPECT_EQ(probe.setEntries(1), r.keptEntries) << r.what;
        EXPECT_EQ(probe.chosen(), r.expected) << r.what;
    }
    // The bank mode's table, Group1's for ordinals outside 1 .. 12.
    Probe bank;
    for (std::int32_t mode : {12, 13, -1, 0, 4}) {
        bank.send(5, [&](engine::ArgumentsToNode& a) { a.addInt(mode); });
        EXPECT_EQ(bank.rig.processor->_bankWeights, spectralBankWeights(mode)) << mode;
    }
}

TEST(SpectralProcessorMessages, NewDataReplacesTheOldAndTheSamePointerClearsWithoutANewReference)
{
    SmartPtr<core::SpectralWavetableData> first = test::randomSpectra(2, 128);
    SmartPtr<core::SpectralWavetableData> second = test::randomSpectra(2, 128);
    SpectralOscillatorSettings settings;
    settings.spectralData = first;
    Probe probe(std::move(settings));
    EXPECT_EQ(first->getRefCount(), 2);
    probe.send(0, [&](engine::ArgumentsToNode& a) { a.addObject(first.get()); });
    EXPECT_EQ(first->getRefCount(), 2) << "the same data keeps its count";
    EXPECT_EQ(probe.setEntries(0), 512 - 128);
    const engine::ProcessFunc before = probe.chosen();
    probe.fill();
    probe.send(0, [&](engine::ArgumentsToNode& a) { a.addObject(second.get()); });
    EXPECT_EQ(probe.rig.processor->_spectralData.get(), second.get());
    EXPECT_EQ(first->getRefCount(), 1);
    EXPECT_EQ(second->getRefCount(), 2);
    EXPECT_EQ(probe.setEntries(1), 512 - 128);
    EXPECT_EQ(probe.chosen(), before) << "data chooses nothing";
    probe.send(0, [&](engine::ArgumentsToNode& a) { a.addObject(nullptr); });
    EXPECT_EQ(probe.rig.processor->_spectralData, nullptr);
    EXPECT_EQ(second->getRefCount(), 1);
    // Silent, settings still taken.
    probe.send(6, [&](engine::ArgumentsToNode& a) { a.addInt(2); });
    probe.rig.block(1);
    EXPECT_EQ(probe.rig.output()->layout, 0u);
    EXPECT_EQ(probe.chosen(), instance(3, true, false, 2));
}

TEST(SpectralProcessorMessages, TheSineSwitchKeepsThePhasesRunning)
{
    SpectralOscillatorSettings settings;
    settings.spectralData = test::randomSpectra(2, 128);
    Probe probe(std::move(settings));
    probe.rig.block();
    float phases[512];
    std::copy_n(probe.rig.processor->_phases[0], 512, phases);
    probe.send(1, [&](engine::ArgumentsToNode& a) { a.addBool(false); });
    EXPECT_TRUE(std::equal(phases, phases + 512, probe.rig.processor->_phases[0]));
    EXPECT_FALSE(probe.rig.processor->_highQualitySine);
}

} // namespace
} // namespace tmo::common_atoms
