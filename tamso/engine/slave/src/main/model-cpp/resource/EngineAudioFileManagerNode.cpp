#include "tmo/resource/EngineAudioFileManagerNode.h"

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

void EngineAudioFileManagerNode::addChildNode(uint32_t kind, EngineObjectNode* child, std::size_t index)
{
    auto* node = dynamic_cast<EngineAudioFileReferenceNode*>(child);
    if (kind != referenceKind || node == nullptr) {
        EngineObjectNode::addChildNode(kind, child, index);
        return;
    }
    references.insert(node, index);
}

void EngineAudioFileManagerNode::removeChildNode(uint32_t kind, EngineObjectNode* child, std::size_t index)
{
    if (kind != referenceKind) {
        EngineObjectNode::removeChildNode(kind, child, index);
        return;
    }
    references.remove(child, index);
}

void EngineAudioFileManagerNode::clearChildNodes(uint32_t kind)
{
    if (kind != referenceKind) {
        EngineObjectNode::clearChildNodes(kind);
        return;
    }
    references.clear();
}

} // namespace tmo::core
