#pragma once

// Deleting the parts a node holds (nodes it made or took from the engine
// objects it serves, and deletes with itself). Model thread only.

#include "tmo/engine/EngineObject.h"
#include "tmo/engine/EngineObjectNode.h"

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

// `held` becomes the node of `object` (made when missing) when that is a T,
// else none; a part of `holder`, which becomes its parent. A different
// previous part is deleted.
template <class T>
void holdNodeOf(EngineObjectNode* holder, T*& held, EngineObject* object)
{
    T* next = object != nullptr ? dynamic_cast<T*>(object->createNode<EngineObjectNode>()) : nullptr;
    if (held == next) {
        return;
    }
    deleteHeldPart(held);
    held = next;
    if (held != nullptr) {
        held->partHolder = holder;
        held->setParent(holder);
    }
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
