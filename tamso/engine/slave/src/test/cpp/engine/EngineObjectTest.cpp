// The engine object's side of the node seam: a node is made once, on first
// demand, and messages reach it only through the current node manager.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/core/SmartPtr.h"
#include "support/FreshProgram.h"
#include "tmo/collaboration/DocumentState.h"
#include "tmo/test/EngineModel.h"
#include "tmo/test/RecordingNodeManager.h"

namespace tmo::core {
namespace {

using test::NodeRecord;

// Any concrete engine object will do; this one makes a plain node and logs
// the order of the creation steps.
class NodeOwner : public DocumentState {
public:
    explicit NodeOwner(bool makesNode = true) : mMakesNode(makesNode) {}
    ~NodeOwner() override { delete mNode; }

    EngineObjectNode* instantiateNode() override
    {
        steps.push_back("instantiate");
        return mMakesNode ? new test::TestNode(this) : nullptr;
    }
    void onNodeCreated(EngineObjectNode* node) override
    {
        steps.push_back("created, builds " + std::to_string(static_cast<test::TestNode*>(node)->builds));
    }

    std::vector<std::string> steps;

private:
    bool mMakesNode;
};

TEST(EngineObjectTest, CreatesItsNodeOnceAndBuildsItBeforeAnnouncingIt)
{
    NodeOwner owner;
    EXPECT_EQ(owner.getNode(), nullptr);
    test::TestNode* node = owner.createNode<test::TestNode>();
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->getEngineObject(), &owner);
    EXPECT_EQ(owner.createNode<test::TestNode>(), node);
    EXPECT_EQ(node->builds, 1);
    EXPECT_EQ(owner.steps, (std::vector<std::string>{"instantiate", "created, builds 1"}));
}

// A node lent to an object belongs to another node: when the object goes
// outside the tick's deletion, the node lives on and no longer names it.
TEST(EngineObjectTest, ALentNodeStopsNamingItsObjectWhenTheObjectGoes)
{
    base::core::SmartPtr<DocumentState> lender(new DocumentState());
    test::TestNode node(lender.get());
    lender->lendNode(&node);
    ASSERT_TRUE(lender->isNodeOwnedElsewhere());
    lender = nullptr;
    EXPECT_EQ(node.getEngineObject(), nullptr);
}

// The peer may send an object of any class of the schema, also one whose
// node class is still to come: it gets no node, and its class is reported
// once, never a stop: once in the process, so in a program of its own.
TEST(EngineObjectTest, AClassWithoutANodeGetsNoneAndIsReportedOnce)
{
    base::core::test::inAFreshProgram([] {
        test::engineModel(); // the report names the class
        NodeOwner first(false);
        NodeOwner second(false);
        testing::internal::CaptureStderr();
        EXPECT_EQ(first.createNode<test::TestNode>(), nullptr);
        EXPECT_EQ(first.createNode<test::TestNode>(), nullptr);
        EXPECT_EQ(second.createNode<test::TestNode>(), nullptr);
        const std::string text = testing::internal::GetCapturedStderr();
        const std::string line = "No node for objects of";
        EXPECT_NE(text.find(line), std::string::npos) << text;
        EXPECT_EQ(text.find(line), text.rfind(line)) << text;
        EXPECT_EQ(first.getNode(), nullptr);
    });
}

TEST(EngineObjectTest, MessagesTravelOnlyWithACurrentManagerAndAnEngine)
{
    struct Row {
        const char* what;
        bool current;
        bool engine;
        bool node;
        bool queued;
    };
    const Row rows[] = {
        {"current, engine, node", true, true, true, true},
        {"current, engine, no node", true, true, false, false},
        {"current, no engine", true, false, true, false},
        {"no current manager", false, true, true, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        NodeOwner owner;
        if (row.node) {
            owner.createNode<test::TestNode>();
        }
        test::RecordingNodeManager manager;
        NodeManager* previous = currentNodeManager.exchange(row.current ? &manager : nullptr);
        bool previousEngine = engineIsPresent.exchange(row.engine);
        owner.sendMessageToNode(0x10000000, nullptr);
        currentNodeManager.store(previous);
        engineIsPresent.store(previousEngine);
        ASSERT_EQ(manager.records.size(), row.queued ? 1u : 0u);
        if (row.queued) {
            const NodeRecord& record = manager.records[0];
            EXPECT_EQ(record.type, NodeRecord::message);
            EXPECT_EQ(record.target, owner.getNode());
            EXPECT_EQ(record.targetObject, &owner);
            EXPECT_EQ(record.kindOrMessageId, 0x10000000u);
        }
    }
}

} // namespace
} // namespace tmo::core
