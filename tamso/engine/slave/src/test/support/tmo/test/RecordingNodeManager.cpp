/*
 * Stands in for the queueing side of a node manager: each call becomes a record in one list, and
 * argument records are decoded and freed on the spot. The rest drives a manager the way an engine
 * would: publishing it for a scope, running one hand-over round, and deleting nodes left behind in
 * a model tree.
 */
#include "tmo/test/RecordingNodeManager.h"

#include "engine/core/Arguments.h"
#include "modrix/core/ModelObject.h"
#include "tmo/engine/EngineObject.h"

#include <thread>

namespace tmo::test {

namespace {

core::EngineObject* objectOf(core::EngineObjectNode* node)
{
    return node != nullptr ? node->getEngineObject() : nullptr;
}

// Common to edits and messages. The objects are looked up at queue time, because a node may be
// gone when the test reads the record. A null node gives a null object.
NodeRecord edit(NodeRecord::Type type, core::EngineObjectNode* parent, uint32_t kind, core::EngineObjectNode* child,
                std::size_t index)
{
    NodeRecord record{type};
    record.target = parent;
    record.child = child;
    record.targetObject = objectOf(parent);
    record.childObject = objectOf(child);
    record.kindOrMessageId = kind;
    record.index = index;
    return record;
}

// Reads every slot by its tag, then frees the record as the audio side would.
std::vector<RecordedArgument> takeArguments(engine::ArgumentsToNode* arguments)
{
    std::vector<RecordedArgument> out;
    if (arguments == nullptr) {
        return out;
    }
    for (uint32_t i = 0; i < arguments->count; ++i) {
        RecordedArgument argument;
        argument.tag = arguments->getTag(i);
        switch (arguments->getTag(i)) {
        case engine::Arguments::int32:
            argument.integer = arguments->getInt(i);
            break;
        case engine::Arguments::boolean:
            argument.integer = arguments->getBool(i) ? 1 : 0;
            break;
        case engine::Arguments::int64:
        case engine::Arguments::beatTime:
            argument.integer = arguments->getInt64(i);
            break;
        case engine::Arguments::float32:
            argument.number = arguments->getFloat(i);
            break;
        case engine::Arguments::float64:
            argument.number = arguments->getDouble(i);
            break;
        // Every other tag keeps just the address. What it points to may be freed with the
        // arguments below, so compare it but do not follow it; use `inspect` to read the contents.
        default:
            argument.pointer = arguments->getPointer(i);
            break;
        }
        out.push_back(argument);
    }
    // Comes after the loop, which still reads from the arguments. Callers must not touch them once
    // this function returns.
    core::releaseArgumentsToNode(arguments);
    return out;
}

} // namespace

void RecordingNodeManager::queueAddChildNode(core::EngineObjectNode* parent, uint32_t kind,
                                             core::EngineObjectNode* child, std::size_t index)
{
    records.push_back(edit(NodeRecord::addChild, parent, kind, child, index));
    // The edit is already in `records` when the callback sees it. The reference points into that
    // vector, so a callback that queues more edits must not use it afterwards.
    if (inspectEdit) {
        inspectEdit(records.back());
    }
}

void RecordingNodeManager::queueRemoveChildNode(core::EngineObjectNode* parent, uint32_t kind,
                                                core::EngineObjectNode* child, std::size_t index)
{
    records.push_back(edit(NodeRecord::removeChild, parent, kind, child, index));
    if (inspectEdit) {
        inspectEdit(records.back());
    }
}

void RecordingNodeManager::queueClearChildNodes(core::EngineObjectNode* parent, uint32_t kind)
{
    // Clearing is recorded without a call to `inspectEdit`.
    records.push_back(edit(NodeRecord::clearChildren, parent, kind, nullptr, 0));
}

void RecordingNodeManager::substituteMessageToNode(core::EngineObjectNode* node, uint32_t messageId,
                                                   engine::ArgumentsToNode* arguments)
{
    NodeRecord record = edit(NodeRecord::message, node, messageId, nullptr, 0);
    // Runs before the arguments are decoded and freed, and before the message is in `records`,
    // unlike the callback for edits.
    if (inspect && arguments != nullptr) {
        inspect(messageId, *arguments);
    }
    record.arguments = takeArguments(arguments);
    records.push_back(std::move(record));
}

void RecordingNodeManager::substituteArgumentsToFree(engine::ArgumentsToNode* arguments)
{
    // These arguments were never sent to a node, so the record has no target and `inspect` is not
    // called.
    NodeRecord record{NodeRecord::freeArguments};
    record.arguments = takeArguments(arguments);
    records.push_back(std::move(record));
}

std::vector<NodeRecord> RecordingNodeManager::messages() const
{
    std::vector<NodeRecord> out;
    for (const NodeRecord& record : records) {
        if (record.type == NodeRecord::message) {
            out.push_back(record);
        }
    }
    return out;
}

// Each exchange stores the new value and returns the old one, which the destructor puts back.
// Scopes can therefore be nested, provided they end in reverse order. `manager` must outlive the
// scope.
ActiveNodeManager::ActiveNodeManager(core::NodeManager& manager)
    : mManager(manager), mPrevious(core::currentNodeManager.exchange(&manager)),
      mPreviousPresent(core::engineIsPresent.exchange(true))
{
}

ActiveNodeManager::~ActiveNodeManager()
{
    // Done while this manager is still the current one, so that code run by the deletions finds
    // it; restoring first would show them the previous state.
    if (mManager.getPendingDeletionCount() > 0) {
        mManager.completeDeletions();
    }
    core::currentNodeManager.store(mPrevious);
    core::engineIsPresent.store(mPreviousPresent);
}

// Walks the tree depth first, handling an object before its children. A null tree, or a null
// child, ends the walk at that point.
void deleteNodesLeftIn(modrix::core::ModelObject* tree)
{
    if (tree == nullptr) {
        return;
    }
    // A node deleted here tells the objects of the parts it deletes with it.
    if (auto* object = dynamic_cast<core::EngineObject*>(tree)) {
        core::EngineObjectNode* node = object->getNode();
        // A node held as a part is left to its holder, and one owned elsewhere to its owner. If a
        // parent's node deletes a child's node as its part, the child has been told, so the walk
        // finds null there and deletes nothing twice.
        if (node != nullptr && node->partHolder == nullptr && !object->isNodeOwnedElsewhere()) {
            delete object->takeNode();
        }
    }
    std::vector<modrix::core::ModelObject*> children;
    tree->getChildren(children);
    for (modrix::core::ModelObject* child : children) {
        deleteNodesLeftIn(child);
    }
}

// Call it on the model thread. The three stages run strictly one after another, though the middle
// one is on another thread.
void runEngineCycle(core::NodeManager& manager)
{
    // Messages queued so far must be committed first, to be in the batches applied below.
    manager.commitPendingMessages();
    std::thread audio([&] {
        manager.applyPendingMessageBatches();
        manager.sendDetachedNodeNotices();
    });
    // Waits for the audio side to finish, so the notices it sent are there for the next call and
    // the two threads do not work on the manager at once.
    audio.join();
    manager.processNodeToComponentQueue();
}

} // namespace tmo::test
