// The automation lanes processors and the lane node: which clip events the
// processor writes into each input of a lane's chain (equal-time order, the
// start kinds with the arrangement byte, late starts, two slots, the
// transport's single lane), and how the lane node gets, replaces and
// activates its chain (made and freed on the model thread, swapped on the
// audio thread).

#include <gtest/gtest.h>

#include <cstdint>
#include <algorithm>
#include <memory>
#include <vector>

#include "base/core/SmartPtr.h"
#include "engine/core/Arguments.h"
#include "engine/core/Engine.h"
#include "engine/core/ProcessorCreator.h"
#include "engine/event/EventBuffer.h"
#include "tmo/sequencer/AutomationLaneNode.h"
#include "tmo/sequencer/AutomationLaneSequencerChain.h"
#include "tmo/sequencer/AutomationLanesProcessor.h"
#include "tmo/timeline/AutomationTimelineNode.h"
#include "tmo/timeline/ClipContentTimelineNode.h"
#include "tmo/control/DecimalValueAtom.h"
#include "tmo/control/DecimalValueAtomNode.h"
#include "tmo/event/EventNode.h"
#include "tmo/timeline/EventTimelineNode.h"
#include "tmo/track/PermanentAutomationLane.h"
#include "tmo/engine/NodeManager.h"
#include "tmo/test/RecordingNodeManager.h"
#include "tmo/test/ScriptedContext.h"
#include "ClipNodeFixtures.h"
#include "engine/ThreadAllocations.h"
#include "timeline/TimelineFixtures.h"

namespace tmo::core {
namespace {

using engine::BeatTime;
using test::ScriptedContext;

constexpr BeatTime BEAT = ScriptedContext::BEAT;

// What one chain input received in a block: kind, time (frames), the node
// named, the arrangement byte.
struct Written {
    int32_t kind;
    int32_t frame;
    const void* node;
    int arrangement;
    bool operator==(const Written&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Written& w)
{
    return out << "{kind " << w.kind << " @" << w.frame << " node " << w.node << " b" << w.arrangement << "}";
}

engine::ClipEvent clipEvent(int32_t kind, int32_t frame, EngineObjectNode* node, int arrangement = 0, int slot = 0)
{
    engine::ClipEvent event{};
    event.time = frame * 256;
    event.kind = kind;
    event.node = node;
    event.flags[1] = uint8_t(arrangement);
    event.slot = slot;
    return event;
}

// A lane of a decimal parameter with arrangement automation (optional) and
// a launcher clip whose content automates the parameter on all three lists.
class AutomationLanesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        engine::buildSharedTables();
        parameter.reset(new DecimalValueAtomNode(nullptr, 0.0));
        arrangement = new ArrangementAutomationTimelineNode(nullptr, pointsLane());
        lanes.reset(engine::ProcessorCreatorSingleton<TrackAutomationLanesProcessor>::getInstance()->create(nullptr,
                                                                                                         nullptr));
        lanes->connectInport(0, &clips);
        lanes->connectInport(1, &arrangementEvents);
        clip = test::makeClip({});
        for (uint32_t list = 1; list <= 3; ++list) {
            clipAutomation[list - 1] =
                new ClipAutomationTimelineNode(nullptr, pointsLane(), parameter.get(), nullptr, nullptr, false);
            clip->contentNode->addChildNode(list, clipAutomation[list - 1], 0);
        }
    }
    void TearDown() override
    {
        lanes.reset();
        lane.reset();
        clip.reset();
        delete arrangement;
        parameter.reset();
    }

    static AutomationEventTimelineNode* pointsLane()
    {
        auto* events = new FloatAutomationEventTimelineNode(nullptr, nullptr);
        events->addChildNode(0, new DecimalValueEventNode(nullptr, 0.0, 0.5, 0.0), 0);
        return events;
    }

    static void send(EngineObjectNode& node, uint32_t id, void* pointer)
    {
        engine::ArgumentsToNode arguments;
        arguments.addPointer(pointer);
        node.processMessage(id, &arguments);
    }
    // Message 1 as the model posts it: the target and the chain made for it.
    static void sendTarget(AutomationLaneNode& node, ValueAtomNode* target)
    {
        engine::ArgumentsToNode arguments;
        arguments.addPointer(static_cast<EngineObjectNode*>(target));
        arguments.addObject(AutomationLaneNode::makeChainHandover(target));
        node.processMessage(AutomationLaneNode::TARGET_MESSAGE, &arguments);
    }

    // The lane node with its target and (optionally) its timeline, in the processor.
    AutomationLaneNode& addLane(bool withArrangement)
    {
        lane.reset(new AutomationLaneNode(nullptr));
        sendTarget(*lane, parameter.get());
        if (withArrangement) {
            send(*lane, AutomationLaneNode::TIMELINE_MESSAGE, static_cast<EngineObjectNode*>(arrangement));
        }
        lanes->insertLane(lane.get(), 0);
        lanes->activate();
        return *lane;
    }

    void block(uint32_t frames, std::vector<engine::ClipEvent> clipInput = {},
               std::vector<engine::ClipEvent> arrangementInput = {}, ScriptedContext::Flags flags = {})
    {
        clips.getBuffer()->clear();
        arrangementEvents.getBuffer()->clear();
        for (const auto& e : clipInput) {
            clips.getBuffer()->append(e);
        }
        for (const auto& e : arrangementInput) {
            arrangementEvents.getBuffer()->append(e);
        }
        lanes->process(transport.next(frames, flags));
    }

    std::vector<Written> written(uint32_t input) const
    {
        std::vector<Written> out;
        const engine::EventBufferBase* buffer = lane->getChain()->getLaneInput(input)->getBuffer();
        for (uint32_t i = 0; i < buffer->count; ++i) {
            const auto& e = buffer->event<engine::ClipEvent>(i);
            out.push_back({e.kind, e.time >> 8, e.node, e.flags[1]});
        }
        return out;
    }

    const void* arrangementEventsNode() const { return static_cast<EngineObjectNode*>(arrangement->automationEventTimelineNode); }
    const void* automationOf(uint32_t input) const { return static_cast<EngineObjectNode*>(clipAutomation[input]); }

    test::RecordingNodeManager manager;
    test::ActiveNodeManager activeManager{manager};
    std::unique_ptr<DecimalValueAtomNode> parameter;
    ArrangementAutomationTimelineNode* arrangement = nullptr;
    std::unique_ptr<TrackAutomationLanesProcessor> lanes;
    std::unique_ptr<AutomationLaneNode> lane;
    std::unique_ptr<ClipEventNode> clip;
    ClipAutomationTimelineNode* clipAutomation[3] = {};
    engine::EventOutport clips{22, 16};
    engine::EventOutport arrangementEvents{22, 16};
    ScriptedContext transport;
};

const ScriptedContext::Flags START{.start = true};

TEST_F(AutomationLanesTest, StartKindsAndTheArrangementByteChooseTheInputs)
{
    struct Row {
        int32_t kind;
        int arrangement;
        std::vector<uint32_t> started;
    };
    const std::vector<Row> rows{{12, 0, {0, 1, 2}}, {0, 1, {1, 2}}, {0, 0, {}}, {12, 1, {}}};
    for (const Row& row : rows) {
        addLane(false);
        block(128, {clipEvent(row.kind, 10, clip.get(), row.arrangement)}, {}, START);
        for (uint32_t input = 0; input < 3; ++input) {
            const bool expected = std::find(row.started.begin(), row.started.end(), input) != row.started.end();
            EXPECT_EQ(written(input).size(), expected ? 1u : 0u) << "kind " << row.kind << " b" << row.arrangement
                                                                  << " input " << input;
            EXPECT_EQ(lane->getChain()->started[input], expected);
            if (expected) {
                EXPECT_EQ(written(input)[0], (Written{0, 10, automationOf(input), row.arrangement}));
            }
        }
        // The clip's stop: every started input stops (input 0 only for launcher events).
        block(128, {clipEvent(1, 5, clip.get(), row.arrangement)});
        for (uint32_t input : row.started) {
            EXPECT_EQ(written(input), (std::vector<Written>{{1, 5, nullptr, row.arrangement}}));
        }
        lanes->clearLanes();
    }
}

TEST_F(AutomationLanesTest, AtEqualTimesTheArrangementGoesFirstExceptAClipStop)
{
    addLane(true);
    block(128, {clipEvent(12, 20, clip.get())}, {clipEvent(5, 20, nullptr, 1)}, START);
    EXPECT_EQ(written(0), (std::vector<Written>{{0, 20, arrangementEventsNode(), 1}, {0, 20, automationOf(0), 0}}));
    EXPECT_TRUE(lanes->isArrangementPlaying());

    block(128, {clipEvent(1, 30, clip.get())}, {clipEvent(6, 30, nullptr, 1)});
    EXPECT_EQ(written(0), (std::vector<Written>{{1, 30, nullptr, 0}})) << "the stop ends input 0 before the "
                                                                         "arrangement stop finds it stopped";
    EXPECT_FALSE(lanes->isArrangementPlaying());

    // Without arrangement automation the arrangement writes nothing.
    block(128, {}, {clipEvent(5, 0, nullptr, 1), clipEvent(8, 50, nullptr, 1)});
    EXPECT_EQ(written(0), (std::vector<Written>{{0, 0, arrangementEventsNode(), 1}, {8, 50, arrangementEventsNode(), 1}}));
    lanes->clearLanes();
    addLane(false);
    block(128, {}, {clipEvent(6, 0, nullptr, 1), clipEvent(5, 10, nullptr, 1), clipEvent(6, 60, nullptr, 1)});
    EXPECT_TRUE(written(0).empty());
    EXPECT_FALSE(lane->getChain()->started[0]);
}

// A lane added while the arrangement plays, and clip automation of a clip
// that already plays, start at the next block's first frame.
TEST_F(AutomationLanesTest, LateStartsAndTwoSlots)
{
    addLane(false);
    block(128, {}, {clipEvent(5, 0, nullptr, 1)}, START);
    block(128, {clipEvent(0, 64, clip.get(), 0, 0), clipEvent(0, 96, clip.get(), 0, 1)});
    EXPECT_EQ(lanes->getPlayingClip(), clip.get());
    EXPECT_NEAR(double(lanes->getClipPosition()), double(BEAT) * 96 / 24000, 2)
        << "minus the beats to the block's end, plus the block";

    lanes->clearLanes();
    addLane(true);  // a new chain: start pending
    const BeatTime here = transport.position();
    block(128);
    const std::vector<Written> late{{0, 0, arrangementEventsNode(), 1}};
    EXPECT_EQ(written(0), late) << "the arrangement's automation, from the block's position";
    EXPECT_EQ(lane->getChain()->getLaneInput(0)->getBuffer()->event<engine::ClipEvent>(0).contentPosition, here);
    EXPECT_EQ(written(1), (std::vector<Written>{{0, 0, automationOf(1), 1}})) << "the playing clip's additive lane";
    EXPECT_EQ(written(2), (std::vector<Written>{{0, 0, automationOf(2), 1}}));
    block(128);
    EXPECT_TRUE(written(0).empty() && written(1).empty()) << "started once";

    block(128, {clipEvent(1, 0, clip.get(), 0, 0)});
    EXPECT_EQ(lanes->getPlayingClip(), clip.get()) << "slot 1 still plays";
    EXPECT_NEAR(double(lanes->getClipPosition()), double(BEAT) * 128 / 24000, 2) << "0 at the stop, then the block";
    block(128, {clipEvent(1, 0, clip.get(), 0, 1)});
    EXPECT_EQ(lanes->getPlayingClip(), nullptr);
    EXPECT_EQ(lanes->getClipPosition(), 0);
}

TEST_F(AutomationLanesTest, TheTransportsSingleLane)
{
    std::unique_ptr<TransportAutomationLanesProcessor> transportLanes(
        engine::ProcessorCreatorSingleton<TransportAutomationLanesProcessor>::getInstance()->create(nullptr, nullptr));
    transportLanes->connectInport(1, &arrangementEvents);
    transportLanes->process(transport.next(64, START));  // no lane: nothing
    arrangementEvents.getBuffer()->append(clipEvent(5, 7, nullptr, 1));

    lane.reset(new AutomationLaneNode(nullptr));
    sendTarget(*lane, parameter.get());
    send(*lane, AutomationLaneNode::TIMELINE_MESSAGE, static_cast<EngineObjectNode*>(arrangement));
    transportLanes->setLane(lane.get());
    transportLanes->process(transport.next(64));
    EXPECT_EQ(written(0), (std::vector<Written>{{0, 7, arrangementEventsNode(), 1}}));
    EXPECT_EQ(parameter->automationValue, 0.5f) << "the chain ran at the block's end";
}

// The lane of the transport's time signature is handed over from the
// master's block to the transport's; aimed at another parameter, it is the
// track's again and joins the playing arrangement at the next block.
TEST_F(AutomationLanesTest, AHandedOverLaneLeavesTheTracksBlockWhileItAutomatesThatTarget)
{
    AutomationLaneNode& node = addLane(true);
    DecimalValueAtomNode other(nullptr, 0.0);
    EXPECT_EQ(lanes->handOverLaneOf(&other), nullptr);
    EXPECT_EQ(lanes->handOverLaneOf(parameter.get()), &node);
    block(128, {}, {clipEvent(5, 3, nullptr, 1)}, START);
    EXPECT_TRUE(written(0).empty());
    EXPECT_EQ(lanes->handOverLaneOf(&other), nullptr);
    block(128);
    EXPECT_EQ(written(0), (std::vector<Written>{{0, 0, arrangementEventsNode(), 1}})) << "a late start";
    lanes->clearLanes();
    parameter->detachAutomationChain();
}

TEST_F(AutomationLanesTest, ANewTargetReplacesTheChainWithTheLanesActiveState)
{
    AutomationLaneNode& node = addLane(true);
    AutomationLaneSequencerChainBase* first = node.getChain();
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->active);
    EXPECT_EQ(parameter->automationChain, first);
    EXPECT_EQ(first->timeline, arrangement->automationEventTimelineNode);

    DecimalValueAtomNode other(nullptr, 0.0);
    sendTarget(node, &other);
    EXPECT_NE(node.getChain(), nullptr);
    EXPECT_TRUE(node.getChain()->active);
    EXPECT_EQ(other.automationChain, node.getChain());
    EXPECT_EQ(parameter->automationChain, nullptr) << "the old parameter lets go";
    EXPECT_EQ(node.getChain()->timeline, arrangement->automationEventTimelineNode);

    node.deactivate();
    sendTarget(node, parameter.get());
    EXPECT_FALSE(node.getChain()->active);
    EXPECT_EQ(parameter->automationChain, node.getChain());

    // Message 0 without a timeline keeps the chain on the last one.
    send(node, AutomationLaneNode::TIMELINE_MESSAGE, nullptr);
    EXPECT_EQ(node.getChain()->timeline, arrangement->automationEventTimelineNode);
    EXPECT_EQ(parameter->automationChain, node.getChain());
    lanes->clearLanes();
    parameter->detachAutomationChain();
}

// The parameter's node goes first (its delete record, then the deferred
// delete): the lane forgets it, its chain no longer runs, and removing the
// lane afterwards touches nothing freed.
TEST_F(AutomationLanesTest, AParameterThatGoesFirstLeavesTheLaneWithoutATarget)
{
    AutomationLaneNode& node = addLane(true);
    ASSERT_NE(node.getChain(), nullptr);
    parameter->detachWatchers();
    parameter.reset();
    EXPECT_EQ(node.getTargetNode(), nullptr);
    EXPECT_EQ(node.getChain(), nullptr) << "the chain names the target too";
    block(64, {}, {clipEvent(0, 8, nullptr, 1)}, START);

    // A new parameter gives the lane a chain again.
    parameter.reset(new DecimalValueAtomNode(nullptr, 0.0));
    sendTarget(node, parameter.get());
    ASSERT_NE(node.getChain(), nullptr);
    EXPECT_EQ(parameter->automationChain, node.getChain());
    lanes->clearLanes();
    parameter->detachAutomationChain();
}

// The lane resolves its parameter on the model thread and binds it on the
// audio thread. Built before the parameter has a node, it posts its target
// once the document's tree exists, and nothing of the target (its watcher
// list, its chain) is touched until the audio thread applies that; a later
// target change brings its chain along, so applying it allocates nothing
// there and the replaced chain goes back to the model thread to be freed.
TEST_F(AutomationLanesTest, ALaneBindsItsTargetOnTheAudioThreadWithChainsMadeAndFreedOnTheModelThread)
{
    NodeManager engineManager;
    test::ActiveNodeManager active(engineManager);
    uint32_t ids = 1;
    auto laneObject = test::makeAs<PermanentAutomationLane>(test::schemaClass("permanent_automation_lane"), ids);
    auto atom = test::makeAs<DecimalValueAtom>(test::schemaClass("decimal_value_atom"), ids);
    auto other = test::makeAs<DecimalValueAtom>(test::schemaClass("decimal_value_atom"), ids);
    test::attachTarget(laneObject.get(), "value_atom", atom.get());
    auto* node = laneObject->createNode<AutomationLaneNode>();
    ASSERT_NE(node, nullptr);
    auto* atomNode = atom->createNode<DecimalValueAtomNode>();
    auto* otherNode = other->createNode<DecimalValueAtomNode>();
    ASSERT_NE(atomNode, nullptr);
    ASSERT_NE(otherNode, nullptr);
    node->onDocumentNodeCreated(laneObject.get());
    EXPECT_EQ(node->getTargetNode(), nullptr) << "posted, not bound, on the model thread";
    EXPECT_EQ(atomNode->automationChain, nullptr);

    test::runEngineCycle(engineManager);
    EXPECT_EQ(node->getTargetNode(), atomNode);
    ASSERT_NE(node->getChain(), nullptr);
    EXPECT_EQ(atomNode->automationChain, node->getChain());

    AutomationLaneSequencerChainBase* first = node->getChain();
    laneObject->setValueAtom(other.get());
    EXPECT_EQ(test::runEngineCycleCountingAudioAllocations(engineManager), 0u);
    EXPECT_EQ(node->getTargetNode(), otherNode);
    ASSERT_NE(node->getChain(), nullptr);
    EXPECT_NE(node->getChain(), first);
    EXPECT_EQ(otherNode->automationChain, node->getChain());
    EXPECT_EQ(atomNode->automationChain, nullptr) << "the old parameter lets go";
    otherNode->detachAutomationChain();
}

} // namespace
} // namespace tmo::core
