// The automation lane chains' end-of-block step on real parameter nodes and
// sequencers, the lanes fed as the lanes processor feeds them: absolute,
// additive and multiplicative automation combined with the three origins, a
// jump and a ramp on one frame, the delay line (across blocks, after the
// transport stops, and past its 2048 entries), a value the user writes, the
// recorder in write mode, and the one-input kinds.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "base/core/SmartPtr.h"
#include "engine/core/Engine.h"
#include "engine/event/EventBuffer.h"
#include "modrix/core/RelationshipDefinition.h"
#include "support/TestEngine.h"
#include "tmo/control/BooleanValueAtomNode.h"
#include "tmo/control/DecimalValueAtom.h"
#include "tmo/control/DecimalValueAtomNode.h"
#include "tmo/control/DecimalValueType.h"
#include "tmo/sequencer/DiscreteAutomationLaneSequencerChain.h"
#include "tmo/event/EventNode.h"
#include "tmo/timeline/EventTimelineNode.h"
#include "tmo/sequencer/FloatAutomationLaneSequencerChain.h"
#include "tmo/control/IntegerValueAtomNode.h"
#include "tmo/control/MidiParameterAtomNode.h"
#include "tmo/component/ProcessSettings.h"
#include "tmo/track/TrackNode.h"
#include "tmo/recording/TrackRecorderNode.h"
#include "tmo/control/BooleanValueAtom.h"
#include "tmo/test/EngineModel.h"
#include "tmo/test/RecordingNodeManager.h"
#include "tmo/test/ScriptedContext.h"

namespace tmo::core {
namespace {

using base::core::SmartPtr;
using FloatEvent = engine::InterpolatedAutomationEvent<float>;
using test::ScriptedContext;

// The value automation plays, as the atom receives it.
class PlayedDecimalAtom : public DecimalValueAtom {
public:
    void setValueFromAutomationPlayback(double value) override { played.push_back(value); }
    std::vector<double> played;
};

class PlayedBooleanAtom : public BooleanValueAtom {
public:
    void setValueFromAutomationPlayback(bool value) override { played.push_back(value); }
    std::vector<bool> played;
};

struct Out {
    int64_t frame;
    float value;
    int32_t ramp;
    bool operator==(const Out& o) const
    {
        return frame == o.frame && std::fabs(value - o.value) < 1e-5f && ramp == o.ramp;
    }
};
std::ostream& operator<<(std::ostream& out, const Out& o)
{
    return out << "{" << o.frame << ", " << o.value << ", " << o.ramp << "}";
}

engine::ClipEvent start(EngineObjectNode* timeline, int32_t frame = 0)
{
    engine::ClipEvent event{};
    event.time = frame * 256;
    event.kind = engine::ClipEvent::startClip;
    event.node = timeline;
    return event;
}

engine::ClipEvent stop()
{
    engine::ClipEvent event{};
    event.kind = engine::ClipEvent::stopClip;
    return event;
}

class AutomationChainTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        test::engineModel();
        engine::buildSharedTables();
        atom = SmartPtr<PlayedDecimalAtom>(new PlayedDecimalAtom());
        atom->initRelationships();
        type = SmartPtr<DecimalValueType>(new DecimalValueType());
        type->initRelationships();
        type->setMin(0.0);
        type->setMax(10.0);
        auto* definition = dynamic_cast<modrix::core::RelationshipDefinition*>(
            atom->getClassDefinition()->getMember(base::core::String("value_type")));
        definition->storeReadValue(atom.get(), type.get());
    }
    void TearDown() override
    {
        node.reset();
        atom.reset();
        type.reset();
    }

    // A decimal lane; it outlives every chain of the test.
    FloatAutomationEventTimelineNode* floatLane(std::vector<std::pair<double, double>> points)
    {
        auto* timeline = new FloatAutomationEventTimelineNode(nullptr, nullptr);
        lanes.emplace_back(timeline);
        for (const auto& [beat, value] : points) {
            timeline->addChildNode(0, new DecimalValueEventNode(nullptr, beat, value, 0.0), timeline->getEventCount());
        }
        return timeline;
    }

    // The decimal node (range 0 ... 10) with its chain attached, playing
    // `arrangement` on input 0.
    FloatAutomationLaneSequencerChain<DecimalValueAtomNode>& decimal(double value, EventTimelineNode* arrangement)
    {
        node.reset(new DecimalValueAtomNode(atom.get(), value));
        node->build();
        chain.reset(node->createAutomationChain());
        node->attachAutomationChain(chain.get());
        chain->setAutomationEventTimeline(arrangement);
        return static_cast<FloatAutomationLaneSequencerChain<DecimalValueAtomNode>&>(*chain);
    }

    // One block: `inputs[k]` go into input k, then the step.
    void block(uint32_t frames, std::vector<std::vector<engine::ClipEvent>> inputs = {},
               ScriptedContext::Flags flags = {})
    {
        for (uint32_t k = 0; k < chain->getLaneCount(); ++k) {
            chain->getLaneInput(k)->getBuffer()->clear();
            if (k < inputs.size()) {
                for (const engine::ClipEvent& event : inputs[k]) {
                    chain->getLaneInput(k)->getBuffer()->append(event);
                }
            }
        }
        auto* context = const_cast<engine::Context*>(transport.next(frames, flags));
        context->writingArrangerAutomation = writing;
        chain->processChain(context);
        out.clear();
        for (uint32_t i = 0; i < chain->output->count; ++i) {
            const auto& event = chain->output->event<FloatEvent>(i);
            out.push_back({event.time >> 8, event.value, automation::rampOf(event)});
        }
    }

    engine::test::TestEngine engine{48000, 128};
    test::RecordingNodeManager manager;
    test::ActiveNodeManager activeManager{manager};
    std::vector<std::unique_ptr<EventTimelineNode>> lanes;
    bool writing = false;
    SmartPtr<PlayedDecimalAtom> atom;
    SmartPtr<DecimalValueType> type;
    std::unique_ptr<DecimalValueAtomNode> node;
    std::unique_ptr<AutomationLaneSequencerChainBase> chain;
    ScriptedContext transport;
    std::vector<Out> out;
};

const ScriptedContext::Flags START{.start = true};
const ScriptedContext::Flags STOP{.stop = true};

TEST_F(AutomationChainTest, TheThreeInputsCombineAroundTheOrigin)
{
    struct Row {
        const char* name;
        double own;
        double absolute;  // < 0: no absolute automation
        double additive;  // < -1: none
        double factor;    // < 0: none
        int32_t origin;
        float expected;
    };
    const std::vector<Row> rows{
        {"absolute only", 2, 3, -2, -1, 0, 3.0f},
        {"additive only", 2, -1, 0.25, -1, 0, 4.5f},
        {"additive clamped", 9, -1, 0.25, -1, 0, 10.0f},
        {"additive below", 2, -1, -0.5, -1, 0, 0.0f},
        {"multiplicative, middle", 0, 10, -2, 0.5, 2, 7.5f},
        {"multiplicative, minimum", 0, 10, -2, 0.5, 0, 5.0f},
        {"multiplicative, maximum", 0, 4, -2, 0.5, 1, 7.0f},
        {"unknown origin: minimum", 0, 4, -2, 0.5, 7, 2.0f},
        {"both on the own value", 4, -1, 0.1, 2.0, 0, 10.0f},
    };
    for (const Row& row : rows) {
        auto absolute = floatLane({{0, row.absolute}});
        auto additive = floatLane({{0, row.additive}});
        auto factor = floatLane({{0, row.factor}});
        auto& c = decimal(row.own, absolute);
        node->valueOrigin = row.origin;
        std::vector<std::vector<engine::ClipEvent>> inputs(3);
        if (row.absolute >= 0) {
            inputs[0].push_back(start(absolute));
        }
        if (row.additive >= -1) {
            inputs[1].push_back(start(additive));
        }
        if (row.factor >= 0) {
            inputs[2].push_back(start(factor));
        }
        block(128, inputs, START);
        ASSERT_FALSE(out.empty()) << row.name;
        EXPECT_FLOAT_EQ(out.back().value, row.expected) << row.name;
        EXPECT_FLOAT_EQ(c.latestFinal, row.expected) << row.name;
        EXPECT_FLOAT_EQ(node->automationValue, float(row.absolute >= 0 ? row.absolute : row.own)) << row.name;
        EXPECT_EQ(node->relativeLanesFlag != 0, row.additive >= -1 || row.factor >= 0) << row.name;
        block(128);
        EXPECT_EQ(out, (std::vector<Out>{{0, row.expected, 128}})) << row.name << ": steady";
    }
}

// The lane starts on a point that ramps on: a zero-length event with the
// jump's value, then the ramp from there.
TEST_F(AutomationChainTest, AJumpAndARampOnOneFrame)
{
    auto lane = floatLane({{0, 0.0}, {4, 10.0}});
    decimal(5, lane);
    block(512, {{start(lane)}}, START);
    EXPECT_EQ(out, (std::vector<Out>{{0, 0.0f, 0}, {0, 0.3125f * 512 / 3000, 512}}));
    block(512);
    EXPECT_EQ(out, (std::vector<Out>{{0, 0.3125f * 1024 / 3000, 512}}));
}

// The document's option keeps a continuous value's base while its lane
// plays: the played value drives the node but is neither taken as the base
// nor reported.
TEST_F(AutomationChainTest, WithTheOptionTheBaseValueStaysWhileTheLanePlays)
{
    for (const bool keep : {false, true}) {
        auto lane = floatLane({{0, 7.0}});
        auto& c = decimal(2, lane);
        inputZeroAppliesAsChangeKind = keep;
        block(128, {{start(lane)}}, START);
        block(128);
        inputZeroAppliesAsChangeKind = false;
        EXPECT_FLOAT_EQ(c.latestFinal, 7.0f) << keep;
        EXPECT_FLOAT_EQ(node->publishedValue, 7.0f) << keep;
        EXPECT_FLOAT_EQ(node->automationValue, keep ? 2.0f : 7.0f) << keep;
        EXPECT_EQ(node->reportedAutomationValue == 7.0f, !keep) << keep;
    }
}

// A target its owner wakes after the step (a mixer whose input turns
// audible in this block) plays the block's events, not the block's last
// value held; an idle chain stops offering its old output.
TEST_F(AutomationChainTest, ATargetWokenAfterTheStepPlaysTheBlocksEvents)
{
    type->setParameterSmoothing(true);
    auto lane = floatLane({{0, 0.0}, {4, 10.0}});
    decimal(5, lane);
    ASSERT_FALSE(node->active);
    chain->getLaneInput(0)->getBuffer()->clear();
    chain->getLaneInput(0)->getBuffer()->append(start(lane));
    auto* context = const_cast<engine::Context*>(transport.next(128, START));
    context->chunkCount = 7; // the node slept through the blocks before
    chain->processChain(context);
    node->activate();
    node->updateProcessFunc();
    node->processFunc.call(context);
    const engine::AudioBuffer& values = node->getOutputBuffer();
    ASSERT_FALSE(values.isCompressed());
    EXPECT_NEAR(values.samples()[0], 0.0f, 1e-4f) << "the lane's first point, not the block's last value";
    EXPECT_GT(values.samples()[127], values.samples()[0]);
    EXPECT_LE(values.samples()[127], 0.3125f * 128 / 3000 + 1e-6f);

    node->deactivate();
    block(128, {{stop()}}, STOP);
    for (int i = 0; i < 32; ++i) {
        block(128);
    }
    EXPECT_EQ(node->blockAutomationEvents, nullptr);
}

TEST_F(AutomationChainTest, TheDelayMovesEventsIntoLaterBlocks)
{
    auto lane = floatLane({{0, 5.0}});
    auto& c = decimal(2, lane);
    chain->setTimeAlignmentDelay(64);
    block(128, {{start(lane, 100)}}, START);
    EXPECT_EQ(out, (std::vector<Out>{{64, 2.0f, 100}}));
    block(128);
    // The lane's start sends the point's value twice (the point, then the
    // last point): two zero-length events.
    EXPECT_EQ(out, (std::vector<Out>{{36, 5.0f, 0}, {36, 5.0f, 0}, {36, 5.0f, 28}, {64, 5.0f, 128}}));
    EXPECT_FLOAT_EQ(c.latestFinal, 5.0f);
}

// After the transport stops and nothing ramps, the step runs for the delay
// plus one block less a frame, then only counts down.
TEST_F(AutomationChainTest, AfterTheLastActivityTheChainHoldsThenIdles)
{
    struct Row {
        int32_t delay;
        int steppingBlocks;
    };
    for (const Row& row : std::vector<Row>{{0, 0}, {64, 1}, {300, 3}}) {
        auto lane = floatLane({{0, 5.0}});
        auto& c = decimal(2, lane);
        chain->setTimeAlignmentDelay(row.delay);
        block(128, {{start(lane)}}, START);
        block(128, {{stop()}}, STOP);
        int stepping = 0;
        for (int i = 0; i < 8; ++i) {
            c.output->clear();
            c.output->append(makeAutomationEvent(0, -1.0f, 1, 0));  // what an idle step leaves alone
            block(128);
            if (out.size() != 1 || out[0].value != -1.0f) {
                ++stepping;
            }
        }
        EXPECT_EQ(stepping, row.steppingBlocks) << "delay " << row.delay;
        EXPECT_EQ(c.hold, 0);
    }
}

TEST_F(AutomationChainTest, AValueTheUserWritesIsNeitherOverwrittenNorReported)
{
    auto lane = floatLane({{0, 5.0}});
    decimal(2, lane);
    node->valueFlags |= ValueAtomNode::automationBeingWritten;
    writing = true;
    block(128, {{start(lane)}}, START);
    EXPECT_EQ(node->automationValue, 2.0f);
    manager.processNodeToComponentQueue();
    EXPECT_TRUE(atom->played.empty());
    EXPECT_NE(node->valueFlags & ValueAtomNode::automationBeingWritten, 0);
    writing = false;
    block(128);
    EXPECT_EQ(node->valueFlags & ValueAtomNode::automationBeingWritten, 0) << "nobody writes: released";
    EXPECT_EQ(node->automationValue, 5.0f);
    manager.processNodeToComponentQueue();
    EXPECT_EQ(atom->played, std::vector<double>{5.0});
}

// More blocks of delay than the ring holds: the newest pending entry gives
// way, so the value that arrives last is the last one played.
TEST_F(AutomationChainTest, ADelayPastTheRingStillDeliversTheLastValue)
{
    auto lane = floatLane({{0, 0.0}, {2, 10.0}});
    auto& c = decimal(0, lane);
    chain->setTimeAlignmentDelay(100000);
    block(32, {{start(lane)}}, START);
    for (int i = 0; i < 6000; ++i) {
        block(32);
    }
    block(32, {{stop()}}, STOP);
    float last = -1;
    for (int i = 0; i < 3200; ++i) {
        block(32);
        if (!out.empty()) {
            last = out.back().value;
        }
    }
    EXPECT_FLOAT_EQ(last, 10.0f);
    EXPECT_FLOAT_EQ(c.latestFinal, 10.0f);
    EXPECT_FLOAT_EQ(node->automationValue, 10.0f);
    EXPECT_EQ(c.hold, 0);
}

// Write mode 2 while the arrangement writes: every block hands the user
// value, normalised by the target's kind, to the track's recorder.
TEST_F(AutomationChainTest, WriteModeRecordsTheNormalisedUserValue)
{
    TrackNode track(nullptr);
    TrackRecorderNode recorder(nullptr);
    track.setRecorderNode(&recorder);
    auto lane = floatLane({{0, 5.0}});
    const auto writing = [&] {
        engine::Context* c = const_cast<engine::Context*>(transport.next(64));
        c->automationWriteMode = 2;
        c->writingArrangerAutomation = true;
        return c;
    };

    decimal(2.5, lane);
    node->setOwnerTrackNode(&track);
    chain->processChain(writing());
    MidiParameterAtomNode bend(nullptr);
    bend.userValue = 0.5f;
    bend.setOwnerTrackNode(&track);
    std::unique_ptr<AutomationLaneSequencerChainBase> bendChain(bend.createAutomationChain());
    bendChain->setAutomationEventTimeline(lane);
    bendChain->processChain(writing());
    BooleanValueAtomNode flag(nullptr, true);
    flag.setOwnerTrackNode(&track);
    std::unique_ptr<AutomationLaneSequencerChainBase> flagChain(flag.createAutomationChain());
    flagChain->setAutomationEventTimeline(lane);
    flagChain->processChain(writing());

    ASSERT_EQ(recorder.valueChanges.size(), 3u);
    const double expected[] = {0.25, 0.75, 1.0};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_DOUBLE_EQ(recorder.valueChanges[i].value, expected[i]) << i;
        EXPECT_DOUBLE_EQ(recorder.valueChanges[i].previousValue, expected[i]) << i;
        EXPECT_EQ(recorder.valueChanges[i].kind, 0) << i;
    }
    // With the document's option on, the kind tells whether the absolute
    // input applies: only the decimal lane, started here, does.
    recorder.valueChanges.clear();
    chain->getLaneInput(0)->getBuffer()->append(start(lane));
    engine::Context* first = const_cast<engine::Context*>(transport.next(64, START));
    first->automationWriteMode = 2;
    first->writingArrangerAutomation = true;
    chain->processChain(first);
    chain->getLaneInput(0)->getBuffer()->clear();
    chain->processChain(writing());
    inputZeroAppliesAsChangeKind = true;
    chain->processChain(writing());
    flagChain->processChain(writing());
    inputZeroAppliesAsChangeKind = false;
    ASSERT_EQ(recorder.valueChanges.size(), 4u);
    EXPECT_EQ(recorder.valueChanges[1].kind, 0) << "option off";
    EXPECT_EQ(recorder.valueChanges[2].kind, 1) << "input 0 applies";
    EXPECT_EQ(recorder.valueChanges[3].kind, 0) << "input 0 does not apply";

    recorder.valueChanges.clear();
    node->valueFlags |= ValueAtomNode::automationBeingWritten;
    engine::Context* c = writing();
    c->writingClipLauncherAutomation = true;
    chain->processChain(c);
    EXPECT_TRUE(recorder.valueChanges.empty()) << "bit 3: nothing recorded";
}

// A switch's lane: the value it delivers becomes the node's automation
// value, reported once per change; released, the user value returns.
TEST_F(AutomationChainTest, OneInputKindsDeliverTheirLastValue)
{
    auto points = std::make_unique<BoolAutomationEventTimelineNode>(nullptr, nullptr);
    SmartPtr<PlayedBooleanAtom> switchAtom(new PlayedBooleanAtom());
    switchAtom->initRelationships();
    BooleanValueAtomNode target(switchAtom.get(), false);
    std::unique_ptr<AutomationLaneSequencerChainBase> made(target.createAutomationChain());
    auto& c = static_cast<BoolAutomationLaneSequencerChain&>(*made);
    target.attachAutomationChain(&c);
    points->addChildNode(0, new BoolValueEventNode(nullptr, 0.0, true), 0);
    points->addChildNode(0, new BoolValueEventNode(nullptr, 0.5, false), 1);
    points->addChildNode(0, new BoolValueEventNode(nullptr, 1.0, true), 2);
    c.setAutomationEventTimeline(points.get());

    std::vector<bool> values;
    const auto run = [&](uint32_t frames, std::vector<engine::ClipEvent> input, ScriptedContext::Flags flags = {}) {
        c.getLaneInput(0)->getBuffer()->clear();
        for (const auto& event : input) {
            c.getLaneInput(0)->getBuffer()->append(event);
        }
        c.processChain(transport.next(frames, flags));
        values.push_back(target.automationValue);
    };
    // Blocks of 1/8 beat.
    run(3000, {start(points.get())}, START);
    for (int i = 0; i < 7; ++i) {
        run(3000, {});  // crosses beat 0.5 at the fifth block's start
    }
    EXPECT_EQ(values, (std::vector<bool>{true, true, true, true, false, false, false, false}));
    EXPECT_TRUE(c.getInterpolator(0)->isActive());
    run(3000, {});  // beat 1: true; then the lane stops after the last point
    run(3000, {stop()});
    EXPECT_FALSE(c.getInterpolator(0)->isActive()) << "released after the last point";
    EXPECT_EQ(values.back(), false) << "the user value returns";
    manager.processNodeToComponentQueue();
    EXPECT_EQ(switchAtom->played, (std::vector<bool>{true, false, true, false}));
    target.detachAutomationChain();
}

} // namespace
} // namespace tmo::core
