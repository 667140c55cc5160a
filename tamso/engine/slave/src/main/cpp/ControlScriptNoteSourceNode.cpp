/*
 * Looks up one bit per id in 64-bit words: id 130 is bit 2 of word 2.
 */
#include "tmo/core/ControlScriptNoteSourceNode.h"

namespace tmo::core {

bool isNoteInputGathered(int32_t id) noexcept
{
    if (id < 0 || id >= 512) {
        return false;
    }
    return (noteInputGatherBits[id / 64].load(std::memory_order_relaxed) >> (id % 64) & 1) != 0;
}

} // namespace tmo::core
