#pragma once

// Deleting the parts a node holds (nodes it made or took from the engine
// objects it serves, and deletes with itself). Model thread only.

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

} // namespace tmo::core
