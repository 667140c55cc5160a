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

// Parts that are nodes of model objects the holder's object owns (a
// component's own resource, a zone's sample): when such an object goes with
// its owner's, the tick deletes the object and nobody queues its node's
// deletion, so the holder deletes it. A part whose object lives on, or whose
// own deletion is queued, stays the node manager's. Model thread, except
// that the node manager makes the holder forget a part whose deletion record
// it applies (`forgetPart`).

// `holder` takes `part` when no other node holds it and its object lives.
inline void claimPart(EngineObjectNode* part, EngineObjectNode* holder) noexcept
{
    if (part != nullptr && part->partHolder == nullptr && part->getEngineObject() != nullptr) {
        part->partHolder = holder;
    }
}

// `holder` lets `part` go again (when it held it).
inline void releasePart(EngineObjectNode* part, EngineObjectNode* holder) noexcept
{
    if (part != nullptr && part->partHolder == holder) {
        part->partHolder = nullptr;
    }
}

// `holder` lets `part` go and deletes it when its object is gone and nobody
// queued its deletion. Answers whether it was deleted.
inline bool deleteOrphanedPart(EngineObjectNode* part, EngineObjectNode* holder) noexcept
{
    if (part == nullptr || part->partHolder != holder) {
        return false;
    }
    part->partHolder = nullptr;
    if (part->getEngineObject() != nullptr || part->isDeletionQueued()) {
        return false;
    }
    delete part;
    return true;
}

// Children that a holder keeps in a list and deletes with itself (a chain's
// devices, a track's slots): `holder` lets `part` go and deletes it unless its
// own deletion is queued (then it is the node manager's). An object that
// outlives the holder, as every object does when the graph goes at teardown,
// stops naming the node, so that its release frees nothing twice.
inline void deleteHeldChild(EngineObjectNode* part, EngineObjectNode* holder) noexcept
{
    if (part == nullptr || part->partHolder != holder) {
        return;
    }
    part->partHolder = nullptr;
    if (!part->isDeletionQueued()) {
        destroyHeldPart(part);
    }
}

} // namespace tmo::core
