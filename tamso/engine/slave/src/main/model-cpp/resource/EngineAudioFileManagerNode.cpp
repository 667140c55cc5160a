/*
 * Keeps the nodes of the audio file references as parts of the manager's node. Child calls of
 * referenceKind work on the references list, and other kinds go to the base class. A node in the
 * list points back through partHolder, and that link decides whether the destructor may destroy
 * it. Removing or clearing only cuts the link and deletes nothing.
 */
#include "tmo/resource/EngineAudioFileManagerNode.h"

#include "tmo/engine/HeldParts.h"
#include "tmo/resource/EngineAudioFileReference.h"

namespace tmo::core {

EngineAudioFileReferenceNode::EngineAudioFileReferenceNode(EngineAudioFileReference* reference)
    : EngineObjectNode(reference)
{
}

EngineAudioFileReference* EngineAudioFileReferenceNode::getReference() const noexcept
{
    return static_cast<EngineAudioFileReference*>(getEngineObject());
}

EngineAudioFileManagerNode::~EngineAudioFileManagerNode()
{
    for (EngineObjectNode* node : references) {
        if (node->partHolder != this) {
            continue;
        }
        // Cut before the node is destroyed, so that nothing can reach this list through the link
        // while the loop walks it.
        node->partHolder = nullptr;
        // A node whose deletion is queued is the node manager's to delete.
        if (!node->isDeletionQueued()) {
            destroyHeldPart(node);
        }
    }
    references.clear();
}

void EngineAudioFileManagerNode::forgetPart(EngineObjectNode* part)
{
    references.remove(part, 0);
}

void EngineAudioFileManagerNode::addChildNode(uint32_t kind, EngineObjectNode* child, std::size_t index)
{
    auto* node = dynamic_cast<EngineAudioFileReferenceNode*>(child);
    if (kind != referenceKind || node == nullptr) {
        EngineObjectNode::addChildNode(kind, child, index);
        return;
    }
    references.insert(node, index);
    node->partHolder = this;
}

void EngineAudioFileManagerNode::removeChildNode(uint32_t kind, EngineObjectNode* child, std::size_t index)
{
    if (kind != referenceKind) {
        EngineObjectNode::removeChildNode(kind, child, index);
        return;
    }
    // The link is cut only if it still points here; another holder's claim is left alone.
    if (references.remove(child, index) && child->partHolder == this) {
        child->partHolder = nullptr;
    }
}

void EngineAudioFileManagerNode::clearChildNodes(uint32_t kind)
{
    if (kind != referenceKind) {
        EngineObjectNode::clearChildNodes(kind);
        return;
    }
    for (EngineObjectNode* node : references) {
        if (node->partHolder == this) {
            node->partHolder = nullptr;
        }
    }
    references.clear();
}

} // namespace tmo::core
