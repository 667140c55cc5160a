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
// runs) or another node that holds it deletes it. Each of the two tells the
// other when it goes first, so neither names freed memory.
//
// Threads: every operation here runs on the "Object Manager" thread, inside
// an event of the document's object manager where a node manager is current.

#include <atomic>
#include <cstdint>

#include "base/core/Assertions.h"
#include "tmo/core/EngineObjectBase.h"
#include "tmo/engine/EngineObjectNode.h"

namespace engine {
class ArgumentsToNode;
class ArgumentsToObject;
}

namespace tmo::core {

class ComponentRoot;

class EngineObject : public EngineObjectBase {
public:
    EngineObject() { setClassTraits(0); }
    // A node that outlives the object (it goes with the node that holds it)
    // stops naming it.
    ~EngineObject() override;
    EngineObject(const EngineObject&) = delete;
    EngineObject& operator=(const EngineObject&) = delete;

    // The object's node, created on first use; T is the node class that the
    // object's `instantiateNode` makes. A class that makes no node gets none:
    // null, reported once per class on the error stream.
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

    // The root generic module enclosing this object: the first owner, from
    // the direct one up, that is a root generic module, or the contents of
    // a native device on the way; null at the top.
    ComponentRoot* findRootGenericModule() const;
    // Makes the class's node; null for a class whose node is not built.
    virtual EngineObjectNode* instantiateNode();
    // A message from the node, drained on the object-manager tick; the
    // arguments stay the caller's.
    virtual void handleNodeMessage(uint32_t messageId, engine::ArgumentsToObject* arguments);
    // Right after the node was made and built.
    virtual void onNodeCreated(EngineObjectNode* node);

    // Whether the owner chain lets this object act: true at the top or below a
    // model object that is no engine object, else the owner's answer.
    virtual bool askOwnerChain();

    // The count reached 0. On the "Object Manager" thread: delete now when the
    // object has no node or is released while the tick destroys objects;
    // while an engine runs, queue the node's deletion and keep the object
    // (the tick destroys it once the audio thread has let go of the node);
    // otherwise delete now, with the node when the engine's graph is gone
    // (teardown) and no other node holds it, else forgetting it. On any other
    // thread the object is reported and never deleted: a leak rather than a
    // race with the audio thread.
    bool onLastReference() override;

    // Points the object at a node that another node owns (a helper node
    // embedded in, or adopted by, the node it serves). The object only names
    // it: its release frees nothing of it, the owner node deletes it. Model
    // thread, while the owner node is built. A node the object made itself
    // and still owned is deleted here (it never entered a graph).
    void lendNode(EngineObjectNode* node);
    // A node embedded in the node it serves becomes this object's: lent,
    // then announced (`onNodeCreated`). Model thread, while the owner builds.
    void attachEmbeddedNode(EngineObjectNode* node);
    // `node` is going (its owner deletes it, or it is deleted itself): forget
    // it when it is still this object's.
    void detachEmbeddedNode(EngineObjectNode* node) noexcept;
    bool isNodeOwnedElsewhere() const noexcept { return mNodeOwnedElsewhere; }

    // Set by the node manager when the node's deletion is queued; never cleared.
    bool isNodeDeletionPending() const noexcept { return mNodeDeletionPending; }
    void markNodeDeletionPending() noexcept { mNodeDeletionPending = true; }
    // Object-manager tick only, once the node is detached: hands the node over
    // for deletion and forgets it.
    EngineObjectNode* takeNode() noexcept
    {
        EngineObjectNode* node = mNode;
        nameNode(nullptr);
        return node;
    }

protected:
    // Writes "No node for objects of "<class>"" once per class.
    void reportMissingNode() const;

    EngineObjectNode* mNode = nullptr;
    bool mNodeDeletionPending = false;
    bool mNodeOwnedElsewhere = false;

private:
    // The node this object names from now on (null: none); the previous one
    // no longer tells this object when it goes, the new one does.
    void nameNode(EngineObjectNode* node) noexcept
    {
        if (mNode != nullptr && mNode->mNamedBy == this) {
            mNode->mNamedBy = nullptr;
        }
        mNode = node;
        if (node != nullptr) {
            node->mNamedBy = this;
        }
    }
};

// The "Object Manager" thread's system id (base::core::Thread's); 0 until
// start-up names it, and until then the process's main thread stands for it.
extern std::atomic<uint32_t> objectManagerThreadId;
// Whether the caller runs on the "Object Manager" thread.
bool isOnObjectManagerThread();

template <class T>
T* EngineObject::createNode()
{
    if (mNode == nullptr) {
        EngineObjectNode* node = instantiateNode();
        if (node == nullptr) {
            // A class whose node is still to come (the peer may send any
            // class of the schema): the object stays out of the graph.
            reportMissingNode();
            return nullptr;
        }
        nameNode(node);
        node->build();
        onNodeCreated(node);
    }
    return static_cast<T*>(mNode);
}

// Frees a record that will never be sent, on the calling thread.
void releaseArgumentsToNode(engine::ArgumentsToNode* arguments);

} // namespace tmo::core
