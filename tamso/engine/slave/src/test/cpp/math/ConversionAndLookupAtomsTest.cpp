// The conversion and lookup-table atoms' processors on a test engine, built
// from their atoms as the node builds them: beats into seconds, integers into
// audio (smoothed or not) and into bools, the ranged logarithm, and a lookup
// table's rows under each wrap mode, its snapshot taken only when the user
// interface asks, and table data shorter or narrower than its counts.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "base/core/SmartPtr.h"
#include "engine/core/Arguments.h"
#include "engine/event/EventBuffer.h"
#include "engine/event/Events.h"
#include "support/TestEngine.h"
#include "tmo/common_atoms/IndexedLookupTableAtom.h"
#include "tmo/common_atoms/LinearToRangedLogAtom.h"
#include "tmo/common_atoms/LookupTableCell.h"
#include "tmo/common_atoms/LookupTableRow.h"
#include "tmo/common_atoms/OutOfBoundsMode.h"
#include "tmo/common_atoms/TamsoCommonAtomsModule.h"
#include "tmo/math/ConversionAtomProcessors.h"
#include "tmo/math/LookupTableAtomProcessors.h"
#include "tmo/test/AtomProcessorRig.h"
#include "tmo/test/EngineModel.h"
#include "tmo/test/RecordingNodeManager.h"
#include "tmo/test/RequiredTargets.h"

namespace tmo::common_atoms {
namespace {

using base::core::SmartPtr;
using test::AudioSource;
using test::audioOut;
using test::EventSource;
using test::makeProcessor;
using test::sampleAt;

constexpr uint32_t FRAMES = 128;
constexpr engine::PortType INT_EVENTS = 13;
constexpr engine::PortType BOOL_EVENTS = 26;
constexpr int32_t CARRIED = engine::kCarriedOver;

class ConversionAndLookupAtomsTest : public ::testing::Test {
protected:
    void SetUp() override { test::engineModel(); }

    template <class T>
    T* make(modrix::core::ClassDefinition* c)
    {
        held.push_back(test::makeWithRequiredTargets(c, nextId));
        return static_cast<T*>(held.back().get());
    }
    TamsoCommonAtomsModule& atoms() { return *TamsoCommonAtomsModule::instance; }

    // An indexed table with `rows` rows of `cells` cells, cell (r, c) = r + c / 10.
    IndexedLookupTableAtom* table(int32_t rowCount, int32_t columnCount, int rows, int cells)
    {
        auto* atom = make<IndexedLookupTableAtom>(atoms().indexedLookupTableAtomClass.get());
        atom->setRowCount(rowCount);
        atom->setColumnCount(columnCount);
        for (int r = 0; r < rows; ++r) {
            auto* row = make<LookupTableRow>(atoms().lookupTableRowClass.get());
            for (int c = 0; c < cells; ++c) {
                auto* cell = make<LookupTableCell>(atoms().lookupTableCellClass.get());
                cell->setValue(r + c / 10.0);
                row->insertIntoCells(cell, uint64_t(c));
            }
            atom->insertIntoRowData(row, uint64_t(r));
        }
        return atom;
    }

    template <class P>
    void run(P& p)
    {
        p.processFunc.call(engine.context());
    }

    engine::test::TestEngine engine{48000, FRAMES};
    test::RecordingNodeManager manager;
    test::ActiveNodeManager active{manager};
    uint32_t nextId = 1;
    std::vector<SmartPtr<modrix::core::ModelObject>> held;
};

TEST_F(ConversionAndLookupAtomsTest, BeatsBecomeSecondsAtTheBlocksTempo)
{
    auto p = makeProcessor<BeattimeToTimeAtomProcessor>({0}, {0});
    AudioSource beats(FRAMES);
    beats.constant(1.0f);
    p->connectInport(0, &beats.port);
    for (double tempo : {120.0, 60.0}) {
        engine.context()->tempo = &tempo;
        run(*p);
        EXPECT_FLOAT_EQ(sampleAt(audioOut(*p, 0), 0), float(60.0 / tempo)) << tempo;
    }
    // No tempo: no length in seconds.
    engine.context()->tempo = nullptr;
    run(*p);
    EXPECT_EQ(sampleAt(audioOut(*p, 0), 0), 0.0f);
}

TEST_F(ConversionAndLookupAtomsTest, IntegersBecomeAudioTakingOnlyNewValuesAndSmoothingJumps)
{
    auto p = makeProcessor<IntToAudioAtomProcessor>({INT_EVENTS}, {0});
    p->multiplier = 0.5f;
    p->offset = 1.0f;
    EventSource<engine::IntEvent> in(INT_EVENTS);
    p->connectInport(0, &in.port);
    // A carried-over value is taken while nothing was: without smoothing at once.
    in.set({{CARRIED, 3}});
    run(*p);
    const engine::AudioBuffer* out = audioOut(*p, 0);
    EXPECT_TRUE(out->isCompressed());
    EXPECT_EQ(sampleAt(out, 0), 2.5f);
    // A new multiplier waits for the next value; the carried one is no new value.
    engine::ArgumentsToNode factor;
    factor.addDouble(2.0);
    p->processMessage(IntToAudioAtomProcessor::MULTIPLIER_MESSAGE, &factor);
    run(*p);
    EXPECT_EQ(sampleAt(out, 0), 2.5f);
    // The next value takes it: 4 x 2 + 1 = 9, ramping from 2.5 instead of jumping.
    in.set({{0, 4}});
    run(*p);
    ASSERT_FALSE(out->isCompressed());
    EXPECT_GT(sampleAt(out, 0), 2.5f);
    EXPECT_LT(sampleAt(out, FRAMES - 1), 9.0f);
    for (uint32_t i = 1; i < FRAMES; ++i) {
        EXPECT_GE(sampleAt(out, i), sampleAt(out, i - 1)) << i;
    }
    // It reaches the target and the buffer is constant again.
    in.set({});
    for (int b = 0; b < 2000 && !out->isCompressed(); ++b) {
        run(*p);
    }
    EXPECT_TRUE(out->isCompressed());
    EXPECT_EQ(sampleAt(out, 0), 9.0f);
    // Without smoothing a jump is a jump; of two events only the last counts.
    engine::ArgumentsToNode off;
    off.addBool(false);
    p->processMessage(IntToAudioAtomProcessor::SMOOTHING_MESSAGE, &off);
    in.set({{0, 100}, {256, 6}});
    run(*p);
    EXPECT_TRUE(out->isCompressed());
    EXPECT_EQ(sampleAt(out, 0), 13.0f);
    EXPECT_EQ(p->lastValue, 6);

    // Every channel of a wider output carries the value.
    auto wide = makeProcessor<IntToAudioAtomProcessor>({INT_EVENTS}, {1});
    wide->connectInport(0, &in.port);
    in.set({{0, 1}});
    run(*wide);
    in.set({{0, 2}});
    run(*wide);
    const engine::AudioBuffer* two = audioOut(*wide, 0);
    ASSERT_FALSE(two->isCompressed());
    for (uint32_t i = 0; i < FRAMES; ++i) {
        EXPECT_EQ(two->samples()[2 * i], two->samples()[2 * i + 1]) << i;
    }
}

TEST_F(ConversionAndLookupAtomsTest, IntegersBecomeBoolsAtTheirTimes)
{
    auto p = makeProcessor<IntToBoolAtomProcessor>({INT_EVENTS}, {BOOL_EVENTS});
    EventSource<engine::IntEvent> in(INT_EVENTS);
    p->connectInport(0, &in.port);
    auto bools = [&] {
        run(*p);
        std::vector<std::pair<int32_t, bool>> got;
        const engine::EventBufferBase* out = static_cast<engine::EventOutport*>(p->getOutport(0))->getBuffer();
        for (uint32_t i = 0; i < out->count; ++i) {
            got.emplace_back(out->event<engine::BoolEvent>(i).time, out->event<engine::BoolEvent>(i).value);
        }
        return got;
    };
    using Got = std::vector<std::pair<int32_t, bool>>;
    // The carried-over input value passes while the output has none of its own.
    in.set({{CARRIED, 7}, {512, 0}, {768, -1}});
    EXPECT_EQ(bools(), (Got{{CARRIED, true}, {512, false}, {768, true}}));
    // Later a carried-over input is not repeated; the output keeps its last value.
    in.set({{CARRIED, 0}});
    EXPECT_EQ(bools(), (Got{{CARRIED, true}}));
}

TEST_F(ConversionAndLookupAtomsTest, LinearAmplitudesBecomePositionsOnTheDecibelRange)
{
    auto* atom = make<LinearToRangedLogAtom>(atoms().linearToRangedLogAtomClass.get());
    atom->setRangeInDecibels(60.0);
    // Inport 1 has no outport of its channel count: skipped.
    auto p = makeProcessor<LinearToRangedLogAtomProcessor>({0, 1}, {0, 0}, atom);
    EXPECT_EQ(p->range, 60.0f);
    AudioSource in(FRAMES), other(FRAMES, 2);
    const float xs[] = {1e-4f, 0.001f, 0.1f, 1.0f, 3.0f};
    in.frames([&](uint32_t i) { return xs[i % 5]; });
    other.constant(0.5f);
    p->connectInport(0, &in.port);
    p->connectInport(1, &other.port);
    run(*p);
    const float expected[] = {0.0f, 0.0f, 2.0f / 3.0f, 1.0f, 1.0f};
    for (uint32_t i = 0; i < 5; ++i) {
        EXPECT_NEAR(sampleAt(audioOut(*p, 0), i), expected[i], 2e-6f) << xs[i];
    }
    EXPECT_TRUE(audioOut(*p, 1)->isCompressed());
    EXPECT_EQ(sampleAt(audioOut(*p, 1), 0), 0.0f);
}

TEST_F(ConversionAndLookupAtomsTest, TheIndexSelectsARowUnderEachWrapMode)
{
    auto* atom = table(3, 2, 3, 2);
    // Three outports for two columns: the third carries 0.0.
    auto p = makeProcessor<IndexedLookupTableAtomProcessor>({INT_EVENTS}, {0, 0, 0}, atom);
    EventSource<engine::IntEvent> index(INT_EVENTS);
    p->connectInport(0, &index.port);
    auto row = [&](int32_t n) {
        index.set({{0, n}});
        run(*p);
        const float first = sampleAt(audioOut(*p, 0), 0);
        EXPECT_TRUE(audioOut(*p, 0)->isCompressed());
        EXPECT_EQ(sampleAt(audioOut(*p, 2), 0), 0.0f);
        if (first == 0.0f && sampleAt(audioOut(*p, 1), 0) == 0.0f) {
            return -1; // no row
        }
        EXPECT_FLOAT_EQ(sampleAt(audioOut(*p, 1), 0), first + 0.1f);
        return int(first);
    };
    struct Row {
        int32_t mode, index, row;
    };
    const Row rows[] = {{0, -5, 0}, {0, 2, 2}, {0, 9, 2}, {1, 3, 0}, {1, 4, 1}, {1, -1, 2},
                        {1, -3, 0}, {2, 3, -1}, {2, -1, -1}, {2, 1, 1}};
    for (const Row& r : rows) {
        engine::ArgumentsToNode mode;
        mode.addInt(r.mode);
        p->processMessage(LookupTableAtomProcessor::WRAP_MODE_MESSAGE, &mode);
        EXPECT_EQ(row(r.index), r.row) << "mode " << r.mode << ", index " << r.index;
    }
    // Without an index event the outputs stay as they are.
    index.set({});
    run(*p);
    EXPECT_FLOAT_EQ(sampleAt(audioOut(*p, 1), 0), 1.1f);
    // The wrap mode's forward is the generated one: 0x40000000 + 747.
    atom->createNode<core::EngineObjectNode>();
    manager.records.clear();
    atom->setWrapMode(OutOfBoundsMode::zero);
    atom->setWrapMode(OutOfBoundsMode::zero);
    ASSERT_EQ(manager.messages().size(), 1u);
    EXPECT_EQ(manager.messages()[0].kindOrMessageId, 0x400002EBu);
    EXPECT_EQ(manager.messages()[0].arguments.at(0).integer, 2);
    delete atom->takeNode();
}

TEST_F(ConversionAndLookupAtomsTest, ACellEditWaitsForTheSnapshotTheUserInterfaceAsksFor)
{
    auto* atom = table(3, 2, 3, 2);
    auto p = makeProcessor<IndexedLookupTableAtomProcessor>({INT_EVENTS}, {0, 0}, atom);
    EventSource<engine::IntEvent> index(INT_EVENTS);
    index.set({{CARRIED, 1}});
    p->connectInport(0, &index.port);
    run(*p);
    EXPECT_FLOAT_EQ(sampleAt(audioOut(*p, 0), 0), 1.0f);
    atom->getRowDataAt(1)->getCellsAt(0)->setValue(0.125);
    run(*p);
    EXPECT_FLOAT_EQ(sampleAt(audioOut(*p, 0), 0), 1.0f);

    // Each call sends its own snapshot (message 0, one object), which the
    // processor takes from the next block on.
    ASSERT_NE(atom->createNode<core::EngineObjectNode>(), nullptr);
    manager.records.clear();
    manager.inspect = [&](uint32_t id, const engine::Arguments& arguments) { p->processMessage(id, &arguments); };
    atom->updateTableOnEngine();
    atom->updateTableOnEngine();
    manager.inspect = nullptr;
    const std::vector<test::NodeRecord> sent = manager.messages();
    ASSERT_EQ(sent.size(), 2u);
    for (const test::NodeRecord& record : sent) {
        EXPECT_EQ(record.kindOrMessageId, 0u);
        ASSERT_EQ(record.arguments.size(), 1u);
        EXPECT_EQ(record.arguments[0].tag, 12);
    }
    run(*p);
    EXPECT_EQ(sampleAt(audioOut(*p, 0), 0), 0.125f);
    delete atom->takeNode();
}

// The counts say 3 x 3 while the lists hold two rows of one cell: what the
// lists lack reads as 0.0, and nothing reads past them (ASan builds check).
TEST_F(ConversionAndLookupAtomsTest, ShortListsReadAsZero)
{
    auto* atom = table(3, 3, 2, 1);
    const SmartPtr<LookupTableData> data = LookupTableData::snapshotOf(*atom);
    ASSERT_EQ(data->valueCount, 9u);
    const double expected[] = {0, 0, 0, 1, 0, 0, 0, 0, 0};
    for (uint32_t i = 0; i < 9; ++i) {
        EXPECT_EQ(data->values[i], expected[i]) << i;
    }
    auto p = makeProcessor<IndexedLookupTableAtomProcessor>({INT_EVENTS}, {0, 0, 0, 0}, atom);
    EventSource<engine::IntEvent> index(INT_EVENTS);
    index.set({{0, 1}});
    p->connectInport(0, &index.port);
    run(*p);
    const float got[] = {sampleAt(audioOut(*p, 0), 0), sampleAt(audioOut(*p, 1), 0), sampleAt(audioOut(*p, 2), 0),
                         sampleAt(audioOut(*p, 3), 0)};
    EXPECT_EQ(got[0], 1.0f);
    EXPECT_EQ(got[1], 0.0f);
    EXPECT_EQ(got[2], 0.0f);
    EXPECT_EQ(got[3], 0.0f);
    // Continuous and discrete tables keep their snapshot and run nothing.
    auto continuous = makeProcessor<ContinuousLookupTableAtomProcessor>({0}, {0}, atom);
    EXPECT_TRUE(continuous->processFunc.isEmpty());
    EXPECT_EQ(continuous->table->valueCount, 9u);
    EXPECT_TRUE(makeProcessor<DiscreteLookupTableAtomProcessor>({0}, {0}, atom)->processFunc.isEmpty());
}

} // namespace
} // namespace tmo::common_atoms
