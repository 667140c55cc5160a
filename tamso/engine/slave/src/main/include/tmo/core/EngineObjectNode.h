#pragma once

// EngineObjectNode: the engine graph's counterpart of one engine object.
//
// Contract: an engine object builds its node on first demand
// (EngineObject::createNode) on the "Object Manager" thread; `build` runs
// there, once, before the node enters the graph. From then on the node is
// reached only through node-manager records applied on the audio thread
// (messages, child edits) and is deleted on the model thread after the audio
// thread has let go of it. A node never calls its engine object directly
// from the audio thread.
//
// `build` and `processMessage` are the processable's operations of the
// processing core; the node keeps their contract when it becomes a
// processable.

#include <cstddef>
#include <cstdint>

namespace engine {
class Arguments;
}

namespace tmo::core {

class EngineObject;

class EngineObjectNode {
public:
    explicit EngineObjectNode(EngineObject* engineObject) : mEngineObject(engineObject) {}
    EngineObjectNode(const EngineObjectNode&) = delete;
    EngineObjectNode& operator=(const EngineObjectNode&) = delete;
    virtual ~EngineObjectNode();

    // Model thread, once, right after the engine object has created the node.
    virtual void build();
    // Audio thread, while a batch is applied. `arguments` may be null; the
    // record stays the caller's.
    virtual void processMessage(uint32_t messageId, const engine::Arguments* arguments);

    // Audio thread, while a batch is applied. Child edits of the kinds the
    // node's class accepts; the defaults stop the process ("Not implemented")
    // when assertions are on and do nothing otherwise.
    virtual void addChildNode(uint32_t kind, EngineObjectNode* child, std::size_t index);
    virtual void removeChildNode(uint32_t kind, EngineObjectNode* child, std::size_t index);
    virtual void clearChildNodes(uint32_t kind);

    // Model thread. Component nodes take their settings object's node anew;
    // other nodes do nothing.
    virtual void refreshSettingsNode();

    // Any thread. The engine object the node belongs to.
    EngineObject* getEngineObject() const noexcept { return mEngineObject; }

private:
    EngineObject* mEngineObject;
};

} // namespace tmo::core
