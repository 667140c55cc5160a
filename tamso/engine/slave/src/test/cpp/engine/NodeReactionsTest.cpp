// The engine's node seam of generated reactions: the record of each argument
// form, and what happens without a node, without a node manager or when a
// message is dropped before it is sent.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "base/core/SmartPtr.h"
#include "engine/core/Arguments.h"
#include "tmo/engine/NodeReactions.h"
#include "tmo/core/TrackNoteSource.h"
#include "tmo/test/EngineModel.h"
#include "tmo/test/RecordingNodeManager.h"

namespace tmo::core {
namespace {

using base::core::SmartPtr;

// Builds a TrackNoteSource inside the test wrapper, with an EngineObjectNode only when asked, so
// tests can compare objects with and without a node. The returned SmartPtr takes the raw pointer
// while made still holds the object, so it has an owner throughout.
SmartPtr<EngineObject> object(bool withNode)
{
    test::engineModel();
    SmartPtr<test::WithTestNode<TrackNoteSource>> made(new test::WithTestNode<TrackNoteSource>());
    made->initRelationships();
    if (withNode) {
        made->createNode<EngineObjectNode>();
    }
    return SmartPtr<EngineObject>(made.get());
}

TEST(NodeReactionsTest, EachArgumentTravelsWithItsTag)
{
    SmartPtr<EngineObject> owner = object(true);
    SmartPtr<EngineObject> target = object(false);
    test::RecordingNodeManager manager;
    {
        test::ActiveNodeManager active(manager);
        reactions::Message message(*owner, 0x40001234u);
        message.addBool(true);
        message.addInt32(-7);
        // Needs more than 32 bits, so a value narrowed on the way would not compare equal later.
        message.addInt64(int64_t(1) << 40);
        message.addFloat(0.5f);
        message.addDouble(-0.25);
        // Scaled by 2^32 this is -6442450944, the same as -(3 << 31) checked below.
        message.addBeats(-1.5);
        // Must come before the call with true: that one gives target its node, and this record has
        // to show the null pointer from before.
        message.addNode(target.get(), false);
        message.addNode(target.get(), true);
        message.addNode(nullptr, true);
        message.send();
    }
    // An ASSERT, since records[0] below is out of range if nothing was queued.
    ASSERT_EQ(manager.records.size(), 1u);
    const test::NodeRecord& record = manager.records[0];
    EXPECT_EQ(record.type, test::NodeRecord::message);
    EXPECT_EQ(record.target, owner->getNode());
    EXPECT_EQ(record.kindOrMessageId, 0x40001234u);
    std::vector<int16_t> tags;
    for (const test::RecordedArgument& a : record.arguments) {
        tags.push_back(a.tag);
    }
    // In the order of the add calls. All three node arguments carry tag 8, including the two whose
    // pointer is null.
    EXPECT_EQ(tags, (std::vector<int16_t>{3, 1, 2, 4, 5, 10, 8, 8, 8}));
    EXPECT_EQ(record.arguments[0].integer, 1);
    EXPECT_EQ(record.arguments[1].integer, -7);
    EXPECT_EQ(record.arguments[2].integer, int64_t(1) << 40);
    EXPECT_EQ(record.arguments[3].number, 0.5);
    EXPECT_EQ(record.arguments[4].number, -0.25);
    // Beats as 32.32 fixed point, truncated toward zero.
    EXPECT_EQ(record.arguments[5].integer, -(int64_t(3) << 31));
    // As it is (none yet), then made; none stays null.
    EXPECT_EQ(record.arguments[6].pointer, nullptr);
    // Checked first, because two null pointers would make the next comparison pass.
    ASSERT_NE(target->getNode(), nullptr);
    EXPECT_EQ(record.arguments[7].pointer, target->getNode());
    EXPECT_EQ(record.arguments[8].pointer, nullptr);
}

// Tries the two missing conditions in turn: first a manager is active but the object has no node,
// then the object has a node but the manager's scope has ended. The same item is passed
// throughout, so one check at the end covers both halves.
TEST(NodeReactionsTest, NothingIsQueuedOrMadeWithoutANodeOrAManager)
{
    SmartPtr<EngineObject> nodeless = object(false);
    SmartPtr<EngineObject> owner = object(true);
    SmartPtr<EngineObject> item = object(false);
    test::RecordingNodeManager manager;
    {
        test::ActiveNodeManager active(manager);
        reactions::Message message(*nodeless, 1);
        message.addNode(item.get(), true);
        message.send();
        reactions::addChild(*nodeless, 0, item.get(), 0);
        reactions::clearChildren(*nodeless, 0);
        // A child without a node was never added: its removal queues nothing.
        reactions::removeChild(*owner, 0, item.get(), 0);
    }
    // The owner does have a node here; only the active manager is gone.
    reactions::Message message(*owner, 1);
    message.addNode(item.get(), true);
    message.send();
    reactions::addChild(*owner, 0, item.get(), 0);
    EXPECT_TRUE(manager.records.empty());
    // Both messages and both addChild calls asked for the item's node, so a null here shows that
    // none of them made it.
    EXPECT_EQ(item->getNode(), nullptr);
}

TEST(NodeReactionsTest, ChildEditsMakeTheAddedNodeAndADroppedMessageIsFreedInOrder)
{
    SmartPtr<EngineObject> owner = object(true);
    SmartPtr<EngineObject> item = object(false);
    test::RecordingNodeManager manager;
    {
        test::ActiveNodeManager active(manager);
        // The item starts without a node and gets one here. The removal that follows depends on
        // it, as removing a child without a node queues nothing.
        reactions::addChild(*owner, 2, item.get(), 3);
        reactions::removeChild(*owner, 2, item.get(), 3);
        reactions::clearChildren(*owner, 2);
        {
            // Goes out of scope without send() while the manager is still active. Its argument is
            // then released through a queued freeArguments record, which lands fourth, behind the
            // three child edits.
            reactions::Message dropped(*owner, 5);
            dropped.addInt32(1);
        }
    }
    ASSERT_EQ(manager.records.size(), 4u);
    EXPECT_EQ(manager.records[0].type, test::NodeRecord::addChild);
    EXPECT_EQ(manager.records[0].child, item->getNode());
    EXPECT_EQ(manager.records[0].kindOrMessageId, 2u);
    EXPECT_EQ(manager.records[0].index, 3u);
    EXPECT_EQ(manager.records[1].type, test::NodeRecord::removeChild);
    EXPECT_EQ(manager.records[2].type, test::NodeRecord::clearChildren);
    EXPECT_EQ(manager.records[3].type, test::NodeRecord::freeArguments);
}

} // namespace
} // namespace tmo::core
