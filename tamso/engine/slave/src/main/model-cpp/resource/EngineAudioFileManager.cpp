#include "tmo/resource/EngineAudioFileManager.h"

#include "tmo/resource/EngineAudioFileManagerNode.h"
#include "tmo/resource/EngineAudioFileReference.h"

namespace tmo::core {

EngineObjectNode* EngineAudioFileManager::instantiateNode()
{
    auto* node = new EngineAudioFileManagerNode(this);
    // Later edits of the list arrive as records; the references there
    // already are listed now, before the node enters the graph.
    for (uint64_t i = 0; i < getEngineAudioFileReferencesCount(); ++i) {
        if (EngineAudioFileReference* reference = getEngineAudioFileReferencesAt(i)) {
            if (EngineObjectNode* child = reference->createNode<EngineObjectNode>()) {
                node->addChildNode(EngineAudioFileManagerNode::referenceKind, child, std::size_t(i));
            }
        }
    }
    return node;
}

} // namespace tmo::core
