#pragma once

// NodeManager: the one channel from a project's model objects to the engine's
// graph of nodes.
//
// Aims: model code (engine objects, on the "Object Manager" thread, inside an
// event of the document's object manager) never touches a node that the
// audio thread may be running. It queues structural edits and messages here;
// the end of the event hands them to the audio thread as one batch, applied
// in queue order before the next chunk.
//
// Record types, in the order the audio side knows them: 0 add child, 1 remove
// child, 2 clear the children of a kind, 3 message to a node, 4 delete a node,
// 5 arguments to free only (a message for an object that has no node: its
// arguments are released on the audio side, in allocation order).
//
// Life cycle: the engine creates its node manager and publishes it as
// `currentNodeManager` for the event in which it was made; afterwards each
// outermost event of the document's object manager publishes it at its start
// and clears it at its end. `engineIsPresent` is set while an engine exists.
// Model code queues records only while both are set (`activeNodeManager`).
//
// The queueing operations are virtual so that tests can stand a recording
// manager in for the real one; they run on the model thread only, never on
// the audio thread, so the call costs nothing that matters.

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace engine {
class ArgumentsToNode;
}

namespace tmo::core {

class EngineObjectNode;

class NodeManager {
public:
    NodeManager() = default;
    NodeManager(const NodeManager&) = delete;
    NodeManager& operator=(const NodeManager&) = delete;
    virtual ~NodeManager();

    // Object-manager thread, inside an event. Appends an add-child edit
    // (type 0): `parent` takes `child` as a child of `kind` at `index`.
    virtual void queueAddChildNode(EngineObjectNode* parent, uint32_t kind, EngineObjectNode* child,
                                   std::size_t index) = 0;
    // The same for a removal (type 1).
    virtual void queueRemoveChildNode(EngineObjectNode* parent, uint32_t kind, EngineObjectNode* child,
                                      std::size_t index) = 0;
    // Appends a clear of every child of `kind` of `parent` (type 2).
    virtual void queueClearChildNodes(EngineObjectNode* parent, uint32_t kind) = 0;

    // Object-manager thread, inside an event; called by
    // EngineObject::sendMessageToNode only. Appends a message (type 3) for
    // `node`; the manager owns `arguments` (may be null) from here on.
    virtual void queueMessageToNode(EngineObjectNode* node, uint32_t messageId, engine::ArgumentsToNode* arguments) = 0;
    // Appends arguments to be freed on the audio side only (type 5); the
    // manager owns them from here on. `arguments` is never null.
    virtual void queueArgumentsToFree(engine::ArgumentsToNode* arguments) = 0;
};

// The node manager of the document whose object-manager event is open; null
// outside events and before an engine exists. Exchanged atomically.
extern std::atomic<NodeManager*> currentNodeManager;

// Set while an engine exists: from the construction of an engine object until
// the document's object manager is destroyed.
extern std::atomic<bool> engineIsPresent;

// Any thread. The node manager that model code may queue records with: the
// current one while an engine is present, else null.
NodeManager* activeNodeManager();

} // namespace tmo::core
