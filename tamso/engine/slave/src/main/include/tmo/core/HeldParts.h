#pragma once

// Deleting the parts a node holds (nodes it made or took from the engine
// objects it serves, and deletes with itself). Model thread only.

#include "tmo/core/EngineObject.h"
#include "tmo/core/EngineObjectNode.h"

namespace tmo::core {

// Deletes `part` (null does nothing) after it stops naming its holder; an
// engine object that outlives the holder's node stops naming the part, so
// that its release never reaches a freed node.
void destroyHeldPart(EngineObjectNode* part) noexcept;

// The same, and the holder's pointer forgets the part.
template <class T>
void deleteHeldPart(T*& part) noexcept
{
    destroyHeldPart(part);
    part = nullptr;
}

// The node of `object` (made on demand; null for no object) as a part of
// `holder`, in place of `current`, which is deleted when it differs.
template <class T>
T* replaceHeldPart(EngineObjectNode* holder, EngineObject* object, T* current)
{
    T* node = object != nullptr ? object->createNode<T>() : nullptr;
    if (node != current) {
        destroyHeldPart(current);
    }
    if (node != nullptr) {
        node->partHolder = holder;
    }
    return node;
}

} // namespace tmo::core
