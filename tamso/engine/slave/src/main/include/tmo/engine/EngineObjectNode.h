#pragma once

// EngineObjectNode: the engine graph's counterpart of one engine object.
//
// Contract: an engine object builds its node on first demand
// (EngineObject::createNode) on the "Object Manager" thread; `build` runs
// there, once, before the node enters the graph. From then on the node is
// reached only through node-manager records applied on the audio thread
// (messages, child edits, the detach hook) and its process function, and it
// is deleted on the model thread after the audio thread has let go of it
// (the node manager's deferred deletion, or its owner node's owned container).
// A node never calls its engine object directly from the audio thread: it
// answers through NodeManager::sendMessageToComponent.
//
// Allocation: 64-byte aligned (a processable). The chunk hooks of the engine
// node base are the root's; other nodes leave them empty.

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "engine/core/EngineNode.h"

namespace base::core {
class Object;
}

namespace tmo::core {

class EngineObject;
class EngineObjectNode;

// A reader of a node it does not own (a port observer reads another node's
// outport). It registers with that node on the audio thread; when the node's
// delete record is applied, it is told, on the audio thread and before the
// node can be freed, and forgets the node.
class NodeWatcher {
public:
    // Audio thread, from the node manager. `node` is going; it was unlinked.
    virtual void watchedNodeDetached(EngineObjectNode* node) noexcept = 0;

protected:
    ~NodeWatcher() = default;

private:
    friend class EngineObjectNode;
    NodeWatcher* nextWatcher = nullptr;
};

class EngineObjectNode : public engine::EngineNode {
public:
    explicit EngineObjectNode(EngineObject* engineObject) : mEngineObject(engineObject) {}
    ~EngineObjectNode() override;

    // Nodes are not connectable unless their class says so: with assertions
    // on, "Not implemented: This object is not connectable!"; otherwise null
    // or nothing.
    engine::Outport* getOutport(engine::uint port) override;
    void connectInport(engine::uint port, const engine::Outport* outport) override;

    // Model thread, once, right after the engine object has created the node.
    void build() override;
    // Audio thread, while a batch is applied. `arguments` may be null; the
    // record stays the caller's.
    void processMessage(engine::uint messageId, const engine::Arguments* arguments) override;

    // Model thread. Component nodes take their settings object's node anew;
    // other nodes do nothing.
    virtual void refreshSettingsNode();
    // Diagnostic: indent × three spaces and the node's class name on standard output.
    virtual void dumpTree(uint32_t indent);
    // Audio thread, when the node's delete record is applied, before the node
    // leaves the graph for good. Nothing by default.
    virtual void onDetach();
    // When the engine object's owner's node is created. Nothing by default.
    virtual void onOwnerNodeCreated();
    // Model thread, once the document's whole node tree exists (`object` is
    // this node's engine object). Nothing by default.
    virtual void onDocumentNodeCreated(EngineObject* object) {}

    // Audio thread, while a batch is applied. Child edits of the kinds the
    // node's class accepts; the defaults report "Not implemented" when
    // assertions are on and do nothing otherwise.
    virtual void addChildNode(uint32_t kind, EngineObjectNode* child, std::size_t index);
    virtual void removeChildNode(uint32_t kind, EngineObjectNode* child, std::size_t index);
    virtual void clearChildNodes(uint32_t kind);

    // The node's parent in the graph, when that is a node.
    virtual EngineObjectNode* getParentNode() const;
    // Audio thread. Passed up to the top; sleep-capable containers wake
    // themselves on the way.
    virtual void forwardToParent();

    // Any thread. The engine object the node belongs to.
    EngineObject* getEngineObject() const noexcept { return mEngineObject; }

    // Set on the model thread when the node manager queues this node's
    // deletion; never cleared. Whoever else holds the node reads it here
    // rather than through the engine object, which the tick may already have
    // destroyed.
    bool isDeletionQueued() const noexcept { return mDeletionQueued.load(std::memory_order_acquire); }
    void markDeletionQueued() noexcept { mDeletionQueued.store(true, std::memory_order_release); }

    // Model thread: the engine object was destroyed while the node lives on
    // with the node that holds it; the node no longer names it.
    void forgetEngineObject() noexcept { mEngineObject = nullptr; }

    uint8_t nodeFlags = 0;

    // The node that holds this one as a part (it deletes its parts with
    // itself), or none. When this node's own deletion record is applied
    // first, the node manager makes the holder forget it (`forgetPart`), so
    // whichever path comes first frees the node, once.
    EngineObjectNode* partHolder = nullptr;
    // Audio thread, from the node manager: `part`'s deletion is under way;
    // the holder neither uses nor deletes it any more.
    virtual void forgetPart(EngineObjectNode* part) {}

    // Audio thread (or the model thread before the node enters the graph):
    // `watcher` is told when this node goes. Adding one twice adds it once;
    // removing one that is not there does nothing. No allocation.
    void addWatcher(NodeWatcher* watcher) noexcept;
    void removeWatcher(NodeWatcher* watcher) noexcept;
    // Audio thread, when the delete record is applied: every watcher is
    // unlinked and told.
    void detachWatchers() noexcept;

    // Audio thread, while a batch is applied: one reference of `held` goes to
    // the engine object in a return message (kMessageReleaseObject), so what
    // it owns is freed on the model thread whether or not the message is
    // delivered. Without an applying node manager or an engine object (tests
    // driving a node by hand) nothing is taken: the caller's references free
    // it on the caller's thread. False when nothing was taken.
    bool releaseOnModelThread(base::core::Object* held) noexcept;

private:
    friend class EngineObject;
    EngineObject* mEngineObject;
    // The object whose node this is (it names it), while it does: the node
    // tells it when it goes first. Model thread.
    EngineObject* mNamedBy = nullptr;
    std::atomic<bool> mDeletionQueued{false};
    NodeWatcher* mFirstWatcher = nullptr;
};

} // namespace tmo::core
