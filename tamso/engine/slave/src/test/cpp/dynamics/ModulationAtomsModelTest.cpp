// The model side of the dynamics and modulation atoms with a recording node
// manager: which setters reach the processors (and with what), what the
// processors take from their atoms when they are built, and the gain
// computers' node with and without a readout helper, whose record holds the
// level range written on readout ticks.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

#include "base/core/SmartPtr.h"
#include "engine/core/Context.h"
#include "engine/core/PortLayout.h"
#include "modrix/core/ClassDefinition.h"
#include "modrix/core/ModelObject.h"
#include "support/TestEngine.h"
#include "tmo/analysis/EngineAnalysisHelperNode.h"
#include "tmo/common_atoms/DynamicsGainComputerAtom.h"
#include "tmo/common_atoms/LfoAtom.h"
#include "tmo/common_atoms/PitchBendInputAtom.h"
#include "tmo/common_atoms/SineResonatorAtom.h"
#include "tmo/common_atoms/TamsoCommonAtomsModule.h"
#include "tmo/core/TamsoCoreModule.h"
#include "tmo/dynamics/DynamicsAtomProcessors.h"
#include "tmo/dynamics/TransferFunctionAtomAtomNode.h"
#include "tmo/midi/PitchBendInputProcessor.h"
#include "tmo/oscillator/LfoAtomProcessors.h"
#include "tmo/oscillator/PhaseModulationAtomProcessors.h"
#include "tmo/oscillator/PhasemodOscillatorBankAtom.h"
#include "tmo/resource/EngineSharedMemoryHelper.h"
#include "tmo/test/AtomProcessorRig.h"
#include "tmo/test/EngineModel.h"
#include "tmo/test/RecordingNodeManager.h"
#include "tmo/test/RequiredTargets.h"

namespace tmo::common_atoms {
namespace {

using base::core::SmartPtr;
using test::AudioSource;
using test::NodeRecord;

// As object input makes it: every attribute at its default.
template <class T>
SmartPtr<T> make(modrix::core::ClassDefinition* c)
{
    // A static in a template exists once for each T, so LfoAtom and SineResonatorAtom both start
    // from 900000 and the number does not tell objects of different types apart.
    static uint32_t nextId = 900000;
    SmartPtr<modrix::core::ModelObject> object = test::makeWithRequiredTargets(c, nextId);
    // The cast is unchecked: the class definition passed in must be the one that makes a T, or
    // using the result is undefined.
    return SmartPtr<T>(static_cast<T*>(object.get()));
}

class ModulationAtomsModelTest : public ::testing::Test {
protected:
    // Runs before each test body, and so before atoms() dereferences the module instance without a
    // null check.
    void SetUp() override { test::engineModel(); }
    TamsoCommonAtomsModule& atoms() { return *TamsoCommonAtomsModule::instance; }
    // Clears the records first, so the result holds only what the change itself posts. Nodes are
    // created outside the change, which keeps their own records out of the counts.
    std::vector<NodeRecord> messagesAfter(const std::function<void()>& change)
    {
        manager.records.clear();
        change();
        return manager.messages();
    }

    engine::test::TestEngine engine{48000, 64};
    test::RecordingNodeManager manager;
    // Declared after manager, so it is built once the manager exists and is gone before the
    // manager is destroyed.
    test::ActiveNodeManager active{manager};
};

TEST_F(ModulationAtomsModelTest, LfoAndResonatorSettersPostOnEveryCallAndProcessorsStartFromTheAtom)
{
    SmartPtr<LfoAtom> lfo = make<LfoAtom>(atoms().lfoAtomClass.get());
    EXPECT_TRUE(lfo->getBipolar());
    EXPECT_EQ(lfo->getTransportTimeAlignmentDelay(), 0);
    ASSERT_NE(lfo->createNode<core::EngineObjectNode>(), nullptr);
    const std::vector<NodeRecord> posted = messagesAfter([&] {
        lfo->setBipolar(true); // unchanged: posted all the same
        lfo->setBipolar(false);
        // The smallest 32-bit integer is written as a subtraction because 2147483648 does not fit
        // an int. It must arrive in the message unchanged.
        lfo->setTransportTimeAlignmentDelay(-2147483647 - 1);
    });
    ASSERT_EQ(posted.size(), 3u);
    // For this atom, message 0 carries the bipolar flag as 0 or 1 and message 1 carries the delay.
    EXPECT_EQ(posted[0].kindOrMessageId, 0u);
    EXPECT_EQ(posted[0].arguments.at(0).integer, 1);
    EXPECT_EQ(posted[1].arguments.at(0).integer, 0);
    EXPECT_EQ(posted[2].kindOrMessageId, 1u);
    EXPECT_EQ(posted[2].arguments.at(0).integer, -2147483647 - 1);
    lfo->setTransportTimeAlignmentDelay(256);
    // The atom is handed over as the last argument, and the new processor must start with what the
    // setters left there: bipolar off from the earlier call and the delay of 256.
    auto processor = test::makeProcessor<LfoAtomProcessor>({0, 25}, {0}, lfo.get());
    EXPECT_FALSE(processor->bipolar);
    EXPECT_EQ(processor->alignmentDelay, 256);

    SmartPtr<SineResonatorAtom> resonator = make<SineResonatorAtom>(atoms().sineResonatorAtomClass.get());
    resonator->createNode<core::EngineObjectNode>();
    const std::vector<NodeRecord> flag = messagesAfter([&] { resonator->setIsFreqExponentialPitch(true); });
    ASSERT_EQ(flag.size(), 1u);
    EXPECT_EQ(flag[0].kindOrMessageId, 0u);
    EXPECT_EQ(flag[0].arguments.at(0).integer, 1);
    EXPECT_TRUE(test::makeProcessor<SineResonatorAtomProcessor>({9, 0, 0}, {0}, resonator.get())->exponentialPitch);
}

TEST_F(ModulationAtomsModelTest, TheOperatorMatrixSendsItsFiveRowsOnEveryCall)
{
    SmartPtr<PhasemodOscillatorBankAtom> bank =
        make<PhasemodOscillatorBankAtom>(atoms().phasemodOscillatorBankAtomClass.get());
    EXPECT_TRUE(bank->getOperatorMatrix().empty());
    EXPECT_EQ(bank->getNumOperators(), 4);
    bank->createNode<core::EngineObjectNode>();
    // Twenty values make five rows of four. They are all different, so a swapped row or column
    // shows, and multiples of 0.5 are exact in float and double, so they can be compared for
    // equality.
    std::vector<float> matrix(20);
    for (std::size_t i = 0; i < matrix.size(); ++i) {
        matrix[i] = float(i) * 0.5f;
    }
    for (int call = 0; call < 2; ++call) {
        SCOPED_TRACE(call); // the second call changes nothing and still sends
        const std::vector<NodeRecord> rows = messagesAfter([&] { bank->setOperatorMatrix(matrix); });
        ASSERT_EQ(rows.size(), 5u);
        for (std::size_t r = 0; r < 5; ++r) {
            EXPECT_EQ(rows[r].kindOrMessageId, 0u);
            // The size is asserted because the loop below indexes up to argument 4. Argument 0 is
            // the row and the rest are its values: row 2 carries matrix[9] = 4.5 in argument 2.
            ASSERT_EQ(rows[r].arguments.size(), 5u);
            EXPECT_EQ(rows[r].arguments[0].integer, int64_t(r));
            for (std::size_t k = 0; k < 4; ++k) {
                EXPECT_EQ(rows[r].arguments[k + 1].number, matrix[4 * r + k]) << r << " " << k;
            }
        }
    }
    auto processor = test::makeProcessor<PhasemodOscillatorBankAtomProcessor>({0}, {0}, bank.get());
    // Messages carry the values as set, but a processor built from the atom holds a quarter of
    // them: 19 · 0.5 = 9.5 becomes 2.375.
    EXPECT_EQ(processor->matrix[4][3], matrix[19] * 0.25f);
    // Fewer than twenty values: the rows they do not reach go as zeros.
    const std::vector<NodeRecord> shortRows = messagesAfter([&] { bank->setOperatorMatrix({1.0f, 2.0f, 3.0f}); });
    ASSERT_EQ(shortRows.size(), 5u);
    EXPECT_EQ(shortRows[0].arguments[3].number, 3.0);
    EXPECT_EQ(shortRows[0].arguments[4].number, 0.0);
    EXPECT_EQ(shortRows[4].arguments[1].number, 0.0);
    // The zeros are added only on the way out, so the atom still returns the three values it was
    // given.
    EXPECT_EQ(bank->getOperatorMatrix().size(), 3u);
    auto shortProcessor = test::makeProcessor<PhasemodOscillatorBankAtomProcessor>({0}, {0}, bank.get());
    EXPECT_EQ(shortProcessor->matrix[0][2], 0.75f);
    EXPECT_EQ(shortProcessor->matrix[0][3], 0.0f);
}

TEST_F(ModulationAtomsModelTest, ThePitchBendRangeReachesAProcessorWhenItIsBuilt)
{
    SmartPtr<PitchBendInputAtom> bend = make<PitchBendInputAtom>(atoms().pitchBendInputAtomClass.get());
    EXPECT_EQ(bend->getRange(), 2.0f);
    bend->createNode<core::EngineObjectNode>();
    // The setter posts nothing even though a node exists, so the range has to be set before the
    // processor is built for the check below to see 12.
    EXPECT_TRUE(messagesAfter([&] { bend->setRange(12.0f); }).empty());
    auto processor = test::makeProcessor<PitchBendInputProcessor>({11}, {0}, bend.get());
    EXPECT_EQ(processor->range, 12.0f);
}

TEST_F(ModulationAtomsModelTest, AGainComputerReadsAsItsDefaultsAndItsDisplaySettersPostNothing)
{
    SmartPtr<DynamicsGainComputerAtom> computer =
        make<DynamicsGainComputerAtom>(atoms().dynamicsGainComputerAtomClass.get());
    EXPECT_EQ(computer->getDisplayInputMin(), -1.0);
    EXPECT_EQ(computer->getDisplayInputMax(), 1.0);
    EXPECT_EQ(computer->getDisplayOutputMin(), -1.0);
    EXPECT_EQ(computer->getDisplayOutputMax(), 1.0);
    EXPECT_EQ(computer->getEngineLevelMin(), 0.0);
    EXPECT_EQ(computer->getEngineLevelMax(), 0.0);
    EXPECT_EQ(computer->getAbsoluteDelayRelativeToInput(), 0);
    EXPECT_EQ(computer->getEngineAnalysisHelper(), nullptr);
    // Without a helper the node still comes, with none of its own.
    auto* node = dynamic_cast<TransferFunctionAtomAtomNode*>(computer->createNode<core::EngineObjectNode>());
    // The cast gives null if the atom made another kind of node, so this must stop the test before
    // the node is used.
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->getHelper(), nullptr);
    // The NaN is set after -60 and has to be ignored, as the getter below still returns -60.
    EXPECT_TRUE(messagesAfter([&] {
                    computer->setDisplayInputMin(-60.0);
                    computer->setDisplayInputMin(std::nan(""));
                    computer->setEngineLevelMax(-3.0);
                }).empty());
    EXPECT_EQ(computer->getDisplayInputMin(), -60.0);
}

// Members are built in the order they are declared, and node takes raw pointers to atom and
// helper, so those two must stay above it. Of the computer's seven inports only the level is
// connected.
struct ReadoutRig {
    ReadoutRig(modrix::core::ClassDefinition* computerClass, modrix::core::ClassDefinition* helperClass)
        : atom(make<DynamicsGainComputerAtom>(computerClass))
        , helper(make<core::EngineSharedMemoryHelper>(helperClass))
        , node(atom.get(), helper.get())
        , processor(test::makeProcessor<DynamicsGainComputerAtomProcessor>({0, 0, 0, 0, 0, 0, 0}, {0}))
    {
        processor->connectInport(0, &level.port);
        processor->setParent(&node);
        processor->updateProcessFunc();
        // No chunk in the test has -7 as its lowest or highest level, so finding it in the record
        // proves that nothing was written.
        record[0] = record[1] = -7.0f;
    }
    // The size is in bytes: 8 covers both floats, the minimum in record[0] and the maximum in
    // record[1]. The helper points into this rig's own array, so the rig must not be moved while
    // it is watched.
    void watch(bool on, uint32_t size = 8)
    {
        node.getHelper()->shouldUpdate = on;
        node.getHelper()->record = {reinterpret_cast<uint8_t*>(record), size};
    }
    SmartPtr<DynamicsGainComputerAtom> atom;
    SmartPtr<core::EngineSharedMemoryHelper> helper;
    TransferFunctionAtomAtomNode node;
    test::MadeProcessor<DynamicsGainComputerAtomProcessor> processor;
    AudioSource level{64};
    float record[2] = {};
};

TEST_F(ModulationAtomsModelTest, TheLevelRangeIsWrittenOnReadoutTicksOnlyAndOnlyWhileWatched)
{
    ReadoutRig rig(atoms().dynamicsGainComputerAtomClass.get(), core::TamsoCoreModule::instance->engineSharedMemoryHelperClass.get());
    ASSERT_NE(rig.node.getHelper(), nullptr);
    EXPECT_EQ(rig.processor->atomNode, &rig.node);
    rig.watch(true);
    engine::Context* context = engine.context();
    auto chunk = [&](float low, float high, bool tick) {
        // The extremes sit on one frame each, 10 and 20, and the rest hold the mean, -25 for -40
        // and -10. A range that skipped frames would miss them.
        rig.level.frames([&](uint32_t i) { return i == 10 ? low : i == 20 ? high : (low + high) / 2; });
        context->uiUpdateDue = tick;
        rig.processor->processFunc.call(context);
    };
    chunk(-40, -10, false);
    chunk(-30, -5, false);
    EXPECT_EQ(rig.record[0], -7.0f); // no tick: nothing written
    chunk(-35, -20, true);
    // The range spans all chunks since it last started: the lowest of -40, -30 and -35, and the
    // highest of -10, -5 and -20. Both come from chunks before the tick.
    EXPECT_EQ(rig.record[0], -40.0f);
    EXPECT_EQ(rig.record[1], -5.0f);
    chunk(-12, -11, true); // the range started again after the tick
    // The chunk that carries the tick counts towards the range it writes, since -12 and -11 occur
    // in no earlier chunk.
    EXPECT_EQ(rig.record[0], -12.0f);
    EXPECT_EQ(rig.record[1], -11.0f);
    // Unwatched: the range starts again every chunk and nothing is written.
    rig.watch(false);
    chunk(-90, 0, true);
    EXPECT_EQ(rig.record[0], -12.0f);
    // The range is back at its starting value although this chunk went down to -90, so levels met
    // while unwatched cannot show up once watching resumes.
    EXPECT_EQ(rig.processor->rangeMin, DynamicsGainComputerAtomProcessor::RANGE_START_MIN);
    // A record smaller than the two floats gets nothing, and the range is kept.
    rig.watch(true, 4);
    chunk(-50, -49, true);
    EXPECT_EQ(rig.record[0], -12.0f);
    // The minimum is -50 and not -90, so the range began afresh after the unwatched chunk, and the
    // tick did not reset it because nothing could be written.
    EXPECT_EQ(rig.processor->rangeMin, -50.0f);
    // Deactivation clears the record.
    rig.watch(true);
    // The record is back at its full 8 bytes before this call, so there is room for both floats to
    // be cleared.
    rig.processor->deactivate();
    EXPECT_EQ(rig.record[0], 0.0f);
    EXPECT_EQ(rig.record[1], 0.0f);
    context->uiUpdateDue = false;
}

} // namespace
} // namespace tmo::common_atoms
