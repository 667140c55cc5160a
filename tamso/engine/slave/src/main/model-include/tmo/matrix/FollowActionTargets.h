#pragma once

// Which clip a follow action picks from a track's launcher slots, and the
// track's random draw.
//
// The slots are numbered from the top (0); a slot is filled when it holds a
// clip; a block is a run of consecutive filled slots; a clip's position is
// the first slot holding it. Follow actions ("tamso_core.follow_action"):
// 0 stop and 1 back to the arrangement pick none; 2 the previous clip;
// 3 next, 4 previous (the neighbouring slot, possibly empty), 5 first,
// 6 last, 7 random, 8 other, 9 round robin (wraps to the first),
// 10 first / 11 last / 12 random / 13 other / 14 round robin in the clip's
// block, 15 first / 16 random in the previous block, 17 first / 18 random in
// the next block, 19 first / 20 random in another block. Any other value
// picks none.
//
// Random choices draw from the track's 32-bit Mersenne twister with
// `nextRandomIndex`: uniform without modulo bias, and no draw at all when
// there is one candidate.
//
// Audio thread (the track's own processing); no allocation, no lock.

#include <cstddef>
#include <cstdint>
#include <random>

namespace tmo::core {

class ClipEventNode;

// The clips of a track's launcher column, top to bottom.
class LauncherColumn {
public:
    virtual ~LauncherColumn() = default;
    virtual std::size_t getSlotCount() const noexcept = 0;
    // The clip of slot `index`, or none for an empty slot.
    virtual ClipEventNode* getClipAt(std::size_t index) const noexcept = 0;
};

// A number in [lo, hi]: lo itself without a draw when lo equals hi.
int32_t nextRandomIndex(std::mt19937& random, int32_t lo, int32_t hi);

// The clip follow action `action` picks when `current` plays and
// `previous` played before it.
ClipEventNode* resolveFollowActionTarget(const LauncherColumn& column, std::mt19937& random, int32_t action,
                                         ClipEventNode* current, ClipEventNode* previous);

} // namespace tmo::core
