#pragma once

// Test support: a node manager that records what model code queues, in
// order, and a plain node. A test makes one manager, which publishes itself
// as the current node manager with an engine present for its lifetime
// (`ActiveNodeManager`), drives model objects and then reads `records`.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tmo/engine/EngineObjectNode.h"
#include "tmo/engine/NodeManager.h"

namespace engine {
class Arguments;
}

namespace modrix::core {
class ModelObject;
}

namespace tmo::test {

// One argument of a recorded message: its tag and its value, read by the tag.
struct RecordedArgument {
    int16_t tag = 0;
    int64_t integer = 0;      // tags 1, 2, 3 (0 or 1), 10
    double number = 0.0;      // tags 4, 5
    const void* pointer = nullptr;  // tags 6, 7, 8, 12
};

struct NodeRecord {
    enum Type : uint32_t { addChild = 0, removeChild = 1, clearChildren = 2, message = 3, freeArguments = 5 };

    Type type;
    core::EngineObjectNode* target = nullptr;  // parent (0-2) or addressed node (3)
    core::EngineObjectNode* child = nullptr;   // 0, 1
    core::EngineObject* targetObject = nullptr;  // the engine objects of both nodes
    core::EngineObject* childObject = nullptr;
    uint32_t kindOrMessageId = 0;
    std::size_t index = 0;
    std::vector<RecordedArgument> arguments;  // decoded; the record itself is freed
};

class RecordingNodeManager : public core::NodeManager {
public:
    RecordingNodeManager() : NodeManager(Substitute{}) {}
    void queueAddChildNode(core::EngineObjectNode* parent, uint32_t kind, core::EngineObjectNode* child,
                           std::size_t index) override;
    void queueRemoveChildNode(core::EngineObjectNode* parent, uint32_t kind, core::EngineObjectNode* child,
                              std::size_t index) override;
    void queueClearChildNodes(core::EngineObjectNode* parent, uint32_t kind) override;
    void substituteMessageToNode(core::EngineObjectNode* node, uint32_t messageId,
                                 engine::ArgumentsToNode* arguments) override;
    void substituteArgumentsToFree(engine::ArgumentsToNode* arguments) override;

    std::vector<NodeRecord> records;
    // When set, sees each message's arguments before they are freed: the way
    // to read what a record owns (a tag-6 block).
    std::function<void(uint32_t messageId, const engine::Arguments& arguments)> inspect;
    // When set, sees each add or remove child edit as it is queued: the way
    // to see the model's state at that moment.
    std::function<void(const NodeRecord& edit)> inspectEdit;

    // The recorded messages only, for tests that look at nothing else.
    std::vector<NodeRecord> messages() const;
};

// Publishes `manager` as the current node manager with an engine present
// while it lives. At its end it completes the deletions still queued, as an
// engine does at teardown (objects released meanwhile would otherwise keep
// their nodes forever), then restores the previous state.
class ActiveNodeManager {
public:
    explicit ActiveNodeManager(core::NodeManager& manager);
    ~ActiveNodeManager();
    ActiveNodeManager(const ActiveNodeManager&) = delete;
    ActiveNodeManager& operator=(const ActiveNodeManager&) = delete;

private:
    core::NodeManager& mManager;
    core::NodeManager* mPrevious;
    bool mPreviousPresent;
};

// Model thread. Deletes the nodes that objects of `tree` (itself included)
// still name and no other node holds, parents first, as an engine's teardown
// does when it releases the document after its graph has gone: for a test
// whose objects outlive its node manager (a session's mirror tree).
void deleteNodesLeftIn(modrix::core::ModelObject* tree);

// One round of the engine's hand-over for `manager`: the end of an event
// (commit), a chunk's batches applied on an audio thread of its own with the
// detach notices, then the object-manager tick that deletes.
void runEngineCycle(core::NodeManager& manager);

// A plain node: counts its builds and settings refreshes, takes no children.
class TestNode : public core::EngineObjectNode {
public:
    using EngineObjectNode::EngineObjectNode;
    void build() override { ++builds; }
    void refreshSettingsNode() override { ++refreshes; }
    int builds = 0;
    int refreshes = 0;
};

// An object of model class T whose node is a plain test node. Released
// outside an engine, an engine object forgets its node (an engine's node goes
// with the node that holds it); a test node is held by no node, so the object
// deletes it itself.
template <class T>
class WithTestNode : public T {
public:
    ~WithTestNode() override { delete this->takeNode(); }
    core::EngineObjectNode* instantiateNode() override { return new TestNode(this); }
    bool onLastReference() override
    {
        if (core::activeNodeManager() == nullptr && !this->isNodeOwnedElsewhere()) {
            delete this->takeNode();
        }
        return T::onLastReference();
    }
};

} // namespace tmo::test
