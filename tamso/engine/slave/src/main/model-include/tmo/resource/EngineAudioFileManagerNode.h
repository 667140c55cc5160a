#pragma once

// EngineAudioFileManagerNode: the audio-side mirror of the project's list of
// audio file references, one EngineAudioFileReferenceNode per reference in
// list order (child kind 0). The nodes process nothing; they give the audio
// side the model objects. Built on the "Object Manager" thread by its engine
// object; its list is changed only on the audio thread by the node manager's
// records.
//
// The listed nodes are its parts: a reference node is deleted through the
// node manager when its reference goes, and the model queues the node's
// removal (or a clear of the whole list) before that, so the list never names
// a deleted node; a node still listed when this node goes (the engine's
// teardown) is deleted with it, unless its own deletion is queued.

#include "tmo/engine/EngineObjectNode.h"
#include "tmo/engine/NodeChildContainer.h"

namespace tmo::core {

class EngineAudioFileReference;

class EngineAudioFileReferenceNode : public EngineObjectNode {
public:
    explicit EngineAudioFileReferenceNode(EngineAudioFileReference* reference);

    // The model object, or null once it has been destroyed.
    EngineAudioFileReference* getReference() const noexcept;
};

class EngineAudioFileManagerNode : public EngineObjectNode {
public:
    static constexpr uint32_t referenceKind = 0;

    using EngineObjectNode::EngineObjectNode;
    ~EngineAudioFileManagerNode() override;

    // Kind 0 inserts at, or removes from, the index (shifting the rest) or
    // empties the list; other kinds take the base's "Not implemented".
    void addChildNode(uint32_t kind, EngineObjectNode* child, std::size_t index) override;
    void removeChildNode(uint32_t kind, EngineObjectNode* child, std::size_t index) override;
    void clearChildNodes(uint32_t kind) override;
    // A listed node whose deletion record is applied leaves the list.
    void forgetPart(EngineObjectNode* part) override;

    const SharedNodeChildContainer<EngineAudioFileReferenceNode>& getReferences() const noexcept
    {
        return references;
    }

private:
    SharedNodeChildContainer<EngineAudioFileReferenceNode> references;
};

} // namespace tmo::core
