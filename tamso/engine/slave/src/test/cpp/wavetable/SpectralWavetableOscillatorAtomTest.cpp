// The spectral wavetable oscillator's model side and its processor's
// messages: what each setter tells the node (recording node manager), the
// data a real node manager hands the processors in one batch, the
// processors built from the atom, and what each message clears and
// chooses.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "base/core/SmartPtr.h"
#include "engine/core/Arguments.h"
#include "engine/core/PortLayout.h"
#include "engine/core/ProcessorCreator.h"
#include "component/AtomMembersFixture.h"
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
#include "tmo/test/WavetableFile.h"

namespace tmo::common_atoms {
namespace {

using base::core::SmartPtr;
using modrix::core::ModelObject;
using Processor = SpectralWavetableOscillatorAtomProcessor;
using Lines = std::vector<std::string>;

// Two ramps of 64 float samples.
std::string wavetableFile(base::core::test::TempDir& dir)
{
    // Counts calls so that a second wavetable in the same directory gets its own name and does not
    // overwrite the first one's file.
    static int files = 0;
    const std::string path = dir.file(("spectral-" + std::to_string(++files) + ".wt").c_str());
    // The lambda ignores its first argument, so both tables hold the same falling ramp: 1.0 at
    // sample 0, 0.0 at sample 32 and -0.96875 at sample 63.
    tmo::test::writeWavetableFile(path, 64, 2, [](std::int32_t, std::int32_t i) { return 1.0f - float(i) / 32.0f; });
    return path;
}

// The chooser's instance of a key (the polynomial family unless `parabola`).
engine::ProcessFunc instance(int count, bool interpolation, bool scaling, int quality, bool parabola = false)
{
    // The index order is sine family, count ordinal, interpolation, partial scaling, quality.
    // instance(3, true, false, 0) therefore reads kKernels[0][3][1][0][0]. `count` and `quality`
    // are used unchecked, so callers must pass values already inside the table.
    return static_cast<engine::ProcessFunc>(
        SpectralWavetableOscillatorAtomProcessor::kKernels[parabola ? 1 : 0][std::size_t(count)][interpolation ? 1 : 0]
                                                          [scaling ? 1 : 0][std::size_t(quality)]);
}

class SpectralAtomTest : public AtomMembersFixture {
protected:
    // Builds an atom that `held` keeps alive. With a node, its setters' messages can be read back
    // through sentData(); without one, it serves as the source of settings for a processor that
    // the test creates itself.
    SpectralWavetableOscillatorAtom* atom(bool withNode = true)
    {
        if (withNode) {
            return make<SpectralWavetableOscillatorAtom>("spectral_wavetable_oscillator_atom");
        }
        // Called for its effect alone, before the module's `instance` is read on the next line.
        tmo::test::engineModel();
        auto* c = TamsoCommonAtomsModule::instance->spectralWavetableOscillatorAtomClass.get();
        held.push_back(tmo::test::makeWithRequiredTargets(c, nextId));
        return dynamic_cast<SpectralWavetableOscillatorAtom*>(held.back().get());
    }
    // Makes a wavetable loaded with a fresh two-table file. The pointer returned is borrowed:
    // `wavetables` holds the owning reference, which is part of the count that the reference tests
    // take as their baseline.
    core::EngineWavetable* wavetable()
    {
        tmo::test::engineModel();
        // Plain model objects: no node to delete with the atoms.
        wavetables.push_back(
            tmo::test::makeWithRequiredTargets(core::TamsoCoreModule::instance->engineWavetableClass.get(), nextId));
        auto* w = dynamic_cast<core::EngineWavetable*>(wavetables.back().get());
        w->load(wavetableFile(dir));
        return w;
    }
    // What was sent, the data as "P<partials>" or "null".
    Lines sentData()
    {
        // The formatter casts whatever object was sent to SpectralWavetableData, so it is valid
        // just for atoms whose object messages carry that type. Showing the partial count instead
        // of the address lets a row state which data was sent: "0 12:P32" is message 0 with an
        // object argument (tag 12) of 32 partials.
        return sent([](const void* pointer) {
            auto* data = static_cast<const core::SpectralWavetableData*>(pointer);
            return data != nullptr ? "P" + std::to_string(data->partialCount) : std::string("null");
        });
    }

    base::core::test::TempDir dir;
    std::vector<SmartPtr<ModelObject>> wavetables;
    uint32_t nextId = 1000;
};

// Setting a value that is already set must still send its message, which the "same" rows check.
// Changing the count sends data before the count itself, so the processor already holds the
// matching spectra when the new count arrives.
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
    // Baseline taken before the atom refers to the wavetable. It should rise by one while the atom
    // holds it and return here once the atom is given null.
    const std::int32_t references = w->getRefCount();
    struct Row {
        const char* what;
        std::function<void()> change;
        Lines expected;
    };
    // The rows run in order on one atom, so a row depends on those above it. The first wavetable
    // is sent as P32 because the row before chose NumOsc32, and NumOsc512 later gives P512 with
    // ordinal 5. Moving a row changes what its neighbours must expect.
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
        EXPECT_EQ(sentData(), r.expected) << r.what;
        // Converted to std::string so that the text is compared; two const char* would compare
        // addresses.
        if (std::string(r.what) == "the same wavetable") {
            EXPECT_EQ(w->getRefCount(), references + 1) << "no second reference for the same wavetable";
        }
    }
    // The last row set the wavetable to null, so the atom must have given its reference back.
    EXPECT_EQ(w->getRefCount(), references);
    // Each count's data is built once and shared.
    EXPECT_EQ(w->createSpectralWavetableData(512).get(), w->createSpectralWavetableData(512).get());
}

// Checks the other way settings reach a processor: read from the atom in the layout at
// construction, with no messages. The atom must therefore be fully set before create() is called.
TEST_F(SpectralAtomTest, ProcessorsTakeTheAtomsSettingsAndDataAndSayHowManyPortsTheyHave)
{
    engine::PortLayout layout;
    // Fifteen inports, the number that the line captured from stdout has to report.
    layout.inportTypes = {1, 1, 1, 25, 25, 0, 26, 0, 1, 0, 0, 0, 25, 25, 0};
    layout.outportTypes = {1};
    layout.oversampling = engine::getOversamplingOneX();
    auto* creator = engine::ProcessorCreatorSingleton<Processor>::getInstance();

    SpectralWavetableOscillatorAtom* plain = atom(false);
    // The atom must hand out the shared creator, since the test builds its processors through that
    // singleton.
    EXPECT_EQ(plain->getProcessorCreator(), creator);
    layout.atom = plain;
    ::testing::internal::CaptureStdout();
    // create() returns a raw pointer that the test owns and deletes after its checks. The atom has
    // no wavetable, so the processor starts with null data and yet must choose a valid function.
    Processor* defaults = creator->create(&layout, nullptr);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "NUM ports: 15\n");
    EXPECT_EQ(defaults->_spectralData, nullptr);
    EXPECT_EQ(defaults->chooseProcessFunc(nullptr).func, instance(3, true, false, 0))
        << "128 partials, interpolating, Constant, Normal, polynomial";
    EXPECT_EQ(defaults->_bankWeights, spectralBankWeights(0));
    delete defaults;

    // Each setting here differs from its default, so a field that the processor failed to copy
    // would show up below.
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
    // Pointer equality shows that the processor shares the wavetable's one set of spectra for 64
    // partials and has no copy of its own.
    EXPECT_EQ(taken->_spectralData.get(), w->createSpectralWavetableData(64).get());
    EXPECT_TRUE(taken->_moduleOversampling);
    EXPECT_FALSE(taken->_highQualitySine);
    EXPECT_FALSE(taken->_phaseInterpolation);
    EXPECT_EQ(taken->_pmIndexMode, 1);
    // The fields hold enum ordinals, not the amounts they stand for: NumOsc64 is 2, GroupRand2 is
    // 10 and Medium is 1.
    EXPECT_EQ(taken->_numOscillators, 2);
    EXPECT_EQ(taken->_bankMode, 10);
    EXPECT_EQ(taken->_qualityMode, 1);
    EXPECT_EQ(taken->_bankWeights, spectralBankWeights(10));
    delete taken;
}

// A processor with phases set and its chosen record.
struct Probe {
    // The phases are filled after the rig has built its processor, so entries cleared later can be
    // told from untouched ones.
    explicit Probe(SpectralOscillatorSettings settings = {}) : rig(std::move(settings)) { fill(); }
    // Marks all 512 entries in both rows, beyond the partials in use, so that a message clearing
    // too many is noticed as well as one clearing too few. The value 0.5 is exact in binary, which
    // lets setEntries() compare with ==.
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
    // Hands the message straight to the processor, past any atom or node manager, so its effect
    // can be checked as soon as this returns. It also allows values that no setter would send.
    void send(engine::uint id, std::function<void(engine::ArgumentsToNode&)> add)
    {
        engine::ArgumentsToNode arguments;
        add(arguments);
        rig.processor->processMessage(id, &arguments);
    }
    // Reads the function that is installed, whereas chooseProcessFunc() works one out from the
    // current fields. Tests that send messages use this one, to see that the message really
    // installed its choice.
    engine::ProcessFunc chosen() const { return rig.processor->processFunc.func; }
    test::SpectralRig rig;
};


TEST(SpectralProcessorMessages, EachMessageClearsAndChoosesAsItShould)
{
    // The default probe runs 128 partials, so a message that clears the phases leaves 512 - 128 =
    // 384 entries. A new count clears by the new number: ordinal 0 means 16 partials and leaves
    // 496, while ordinal 5 means 512 and leaves none. Counts outside the table fall back to
    // ordinal 3, unknown qualities to 0, and a pm mode other than 0 selects partial scaling.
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
        // A fresh probe for each row, so cleared phases and changed settings do not carry over.
        Probe probe;
        // Messages 1 and 3 carry a bool; the other ids in the table carry an int.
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
    // One processor takes the five modes in turn, so 13 has to replace the table that 12 installed
    // and cannot simply be ignored.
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
    // Moving leaves no reference behind in `settings`, so the count of 2 is made up of the test's
    // pointer and the processor's.
    Probe probe(std::move(settings));
    EXPECT_EQ(first->getRefCount(), 2);
    // Resending the held pointer must still clear the phases of the 128 partials in use, but must
    // not take another reference.
    probe.send(0, [&](engine::ArgumentsToNode& a) { a.addObject(first.get()); });
    EXPECT_EQ(first->getRefCount(), 2) << "the same data keeps its count";
    EXPECT_EQ(probe.setEntries(0), 512 - 128);
    const engine::ProcessFunc before = probe.chosen();
    // Marks the phases again; otherwise the entries cleared by the previous message would hide
    // whether this one clears anything.
    probe.fill();
    probe.send(0, [&](engine::ArgumentsToNode& a) { a.addObject(second.get()); });
    EXPECT_EQ(probe.rig.processor->_spectralData.get(), second.get());
    EXPECT_EQ(first->getRefCount(), 1);
    EXPECT_EQ(second->getRefCount(), 2);
    EXPECT_EQ(probe.setEntries(1), 512 - 128);
    EXPECT_EQ(probe.chosen(), before) << "data chooses nothing";
    // Null is a valid message: the processor drops its reference, which leaves `second` with the
    // test's alone.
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
    // Runs a block first, so the phases compared below are those left by rendering and not just
    // the initial fill.
    probe.rig.block();
    float phases[512];
    std::copy_n(probe.rig.processor->_phases[0], 512, phases);
    probe.send(1, [&](engine::ArgumentsToNode& a) { a.addBool(false); });
    // Exact equality, because the switch may change the function but must not touch a running
    // phase; a reset would break the waveform's continuity.
    EXPECT_TRUE(std::equal(phases, phases + 512, probe.rig.processor->_phases[0]));
    EXPECT_FALSE(probe.rig.processor->_highQualitySine);
    EXPECT_EQ(probe.chosen(), instance(3, true, false, 0, true));
    probe.send(1, [&](engine::ArgumentsToNode& a) { a.addBool(true); });
    EXPECT_EQ(probe.chosen(), instance(3, true, false, 0, false));
    EXPECT_TRUE(std::equal(phases, phases + 512, probe.rig.processor->_phases[0]));
}

// Walks the whole key space of one sine family: 6 counts, 2 interpolation states, 2 pm modes and 3
// qualities make 72 keys. The fields are written directly and chooseProcessFunc() is called by
// hand, so nothing is installed along the way.
TEST(SpectralProcessorMessages, WithoutTheHighQualitySineEveryKeyPicksItsFastSineInstance)
{
    Probe probe;
    Processor& p = *probe.rig.processor;
    p._highQualitySine = false;
    for (int count = 0; count < 6; ++count) {
        for (bool interpolation : {false, true}) {
            for (int pm = 0; pm < 2; ++pm) {
                for (int quality = 0; quality < 3; ++quality) {
                    p._numOscillators = count;
                    p._phaseInterpolation = interpolation;
                    p._pmIndexMode = pm;
                    p._qualityMode = quality;
                    const engine::ProcessFunc chosen = p.chooseProcessFunc(nullptr).func;
                    EXPECT_EQ(chosen, instance(count, interpolation, pm != 0, quality, true));
                    // Proves that the two families have different functions for this key; without
                    // it, the check above could pass with the wrong family.
                    EXPECT_NE(chosen, instance(count, interpolation, pm != 0, quality, false));
                }
            }
        }
    }
    // `key` holds the expected count, scaling and quality indices. A count of 255 falls back to
    // {3, 0, 0}, and pm mode 2 gives {3, 1, 0} because scaling is a yes-or-no index.
    const struct {
        std::int32_t count, pm, quality;
        int key[3];
    } fallbacks[] = {{6, 0, 0, {3, 0, 0}},  {255, 0, 0, {3, 0, 0}}, {-1, 0, 0, {3, 0, 0}}, {3, 2, 0, {3, 1, 0}},
                     {3, -1, 0, {3, 1, 0}}, {3, 0, 3, {3, 0, 0}},   {3, 0, -1, {3, 0, 0}}};
    for (const auto& f : fallbacks) {
        p._numOscillators = f.count;
        p._phaseInterpolation = true;
        p._pmIndexMode = f.pm;
        p._qualityMode = f.quality;
        EXPECT_EQ(p.chooseProcessFunc(nullptr).func, instance(f.key[0], true, f.key[1] != 0, f.key[2], true))
            << f.count << " " << f.pm << " " << f.quality;
    }
    // A truth value whose byte is 2 is true.
    p._numOscillators = 3;
    // Puts back valid settings after the fallback rows, the last of which left the quality at -1.
    p._pmIndexMode = 0;
    p._qualityMode = 0;
    engine::ArgumentsToNode two;
    two.addInt(2);
    // The interpolation index into the kernel table has to come out as 1, not 2, so the argument
    // must be read as a truth value.
    p.processMessage(3, &two);
    EXPECT_TRUE(p._phaseInterpolation);
    EXPECT_EQ(probe.chosen(), instance(3, true, false, 0, true));
}

// A parent that counts the records its child installs.
struct InstallCounter : engine::Processable {
    // Needed to make the type concrete; the counter offers no outport.
    engine::Outport* getOutport(engine::uint) override { return nullptr; }
    void invalidateProcessFunc(engine::Processable*) override { ++installs; }
    int installs = 0;
};

// Quality 3 is out of range and falls back to Normal, so it must yield a record equal to the one
// for 0. Equal records must not notify the parent, which would otherwise be invalidated for no
// change.
TEST(SpectralProcessorMessages, QualityZeroAndThreeKeepOneRecord)
{
    for (bool polynomial : {true, false}) {
        SpectralOscillatorSettings settings;
        // Starts at Ultra so that the first message for 0 is a real change and gives exactly one
        // install to count from.
        settings.qualityMode = 2;
        settings.highQualitySine = polynomial;
        Probe probe(std::move(settings));
        InstallCounter parent;
        // Attached after construction, so the choice made while building the processor is not
        // counted.
        probe.rig.processor->parent = &parent;
        probe.send(6, [](engine::ArgumentsToNode& a) { a.addInt(0); });
        ASSERT_EQ(parent.installs, 1) << "Ultra to Normal installs the Normal record";
        const engine::ProcessableAndProcessFunc first = probe.rig.processor->processFunc;
        probe.send(6, [](engine::ArgumentsToNode& a) { a.addInt(3); });
        EXPECT_TRUE(probe.rig.processor->processFunc == first) << polynomial;
        EXPECT_EQ(parent.installs, 1) << polynomial << ": 3 chooses Normal's record again and installs nothing";
        probe.send(6, [](engine::ArgumentsToNode& a) { a.addInt(0); });
        EXPECT_EQ(parent.installs, 1) << polynomial;
        // `parent` is declared after `probe` and so is destroyed first; clearing the pointer keeps
        // the processor from being left with a dangling one.
        probe.rig.processor->parent = nullptr;
    }
}

} // namespace
} // namespace tmo::common_atoms
