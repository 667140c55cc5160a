// The engine object's side of the node seam: a node is made once, on first
// demand, and messages reach it only through the current node manager.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/FatalStop.h"
#include "tmo/collaboration/DocumentState.h"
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

TEST(EngineObjectTest, AClassWithoutANodeStopsCreateNode)
{
    NodeOwner owner(false);
    QUONTA_EXPECT_FATAL_STOP(owner.createNode<test::TestNode>(), "node != nullptr");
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
