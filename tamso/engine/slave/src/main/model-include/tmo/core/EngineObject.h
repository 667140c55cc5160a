#pragma once

// EngineObject: a model object with a counterpart in the engine's graph.
//
// Aims: the object (on the "Object Manager" thread) and its node (run by the
// audio threads) never share state; everything the object tells its node
// travels as a node-manager record of the current object-manager event.
//
// Life cycle: no node until `createNode` first asks for one; it then calls
// `instantiateNode` (the class's own node), the node's `build`, and
// `onNodeCreated`, in this order, once. The node stays with the object until
// the object is deleted (deferred through the node manager while an engine
// runs).
//
// Threads: every operation here runs on the "Object Manager" thread, inside
// an event of the document's object manager where a node manager is current.

#include <cstdint>

#include "base/core/Assertions.h"
#include "tmo/core/EngineObjectBase.h"
#include "tmo/core/EngineObjectNode.h"

namespace engine {
class ArgumentsToNode;
class ArgumentsToObject;
}

namespace tmo::core {

class EngineObject : public EngineObjectBase {
public:
    EngineObject() { setClassTraits(0); }

    // The object's node, created on first use; T is the node class that the
    // object's `instantiateNode` makes. With assertions on, a class that makes
    // no node stops the process ("node != nullptr"); otherwise none is answered.
    template <class T>
    T* createNode();

    // The node, or null while none has been created.
    EngineObjectNode* getNode() const noexcept { return mNode; }

    // Sends message `messageId` to the node, taking ownership of `arguments`
    // (may be null). With a node manager current: a message record when the
    // object has a node; without a node the arguments are queued to be freed
    // in allocation order and nothing is sent. Without a node manager the
    // arguments are freed at once.
    void sendMessageToNode(uint32_t messageId, engine::ArgumentsToNode* arguments);

    // Makes the class's node; null for a class whose node is not built.
    virtual EngineObjectNode* instantiateNode();
    // A message from the node, drained on the object-manager tick; the
    // arguments stay the caller's.
    virtual void handleNodeMessage(uint32_t messageId, engine::ArgumentsToObject* arguments);
    // Right after the node was made and built.
    virtual void onNodeCreated(EngineObjectNode* node);

protected:
    EngineObjectNode* mNode = nullptr;
};

template <class T>
T* EngineObject::createNode()
{
    if (mNode == nullptr) {
        EngineObjectNode* node = instantiateNode();
        BASE_ASSERT_FATAL(node != nullptr, "");
        if (node == nullptr) {
            return nullptr;
        }
        mNode = node;
        node->build();
        onNodeCreated(node);
    }
    return static_cast<T*>(mNode);
}

// Frees a record that will never be sent, on the calling thread.
void releaseArgumentsToNode(engine::ArgumentsToNode* arguments);

} // namespace tmo::core
