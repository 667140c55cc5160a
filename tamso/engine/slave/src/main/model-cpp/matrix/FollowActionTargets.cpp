/*
 * Finds the clip in a launcher column that a follow action leads to. resolveFollowActionTarget
 * makes a short-lived Targets over the column and the random generator, and its resolve switch
 * turns the action number into slot scans and random draws. Slots are handled as signed positions,
 * with NONE for no result; clipAt turns NONE and positions past either end into null, so scans can
 * be chained without tests in between. A block here is a run of adjacent filled slots.
 */
#include "tmo/matrix/FollowActionTargets.h"

namespace tmo::core {

// Gives a uniform number from lo to hi, both included. When lo is not below hi the generator is
// not advanced, so a choice with one candidate uses up no random number.
int32_t nextRandomIndex(std::mt19937& random, int32_t lo, int32_t hi)
{
    if (lo >= hi) {
        return lo;
    }
    const uint32_t m = uint32_t(int64_t(hi) - int64_t(lo) + 1);
    const uint32_t top = 0xFFFFFFFFu;
    for (;;) {
        const uint32_t x = uint32_t(random());
        // Redrawing keeps the remainder even. For m = 3 only x = 4294967295 is refused, since it
        // would make 0 slightly more likely; for m = 4 the draws divide evenly and none is
        // refused.
        if (x / m == top / m && top % m != m - 1) {
            continue;  // the last, incomplete run of m values
        }
        return lo + int32_t(x % m);
    }
}

namespace {

constexpr int64_t NONE = -1;

// Holds references to the column and the generator and reads the slot count once, so it must not
// outlive either or be kept across a change of the column.
class Targets {
public:
    Targets(const LauncherColumn& column, std::mt19937& random)
        : column(column), random(random), count(int64_t(column.getSlotCount()))
    {
    }

    // Positions outside the column count as empty, which is what ends the walks at slot 0 and at
    // the last slot.
    bool filled(int64_t i) const noexcept { return i >= 0 && i < count && column.getClipAt(std::size_t(i)) != nullptr; }
    ClipEventNode* clipAt(int64_t i) const noexcept
    {
        return i >= 0 && i < count ? column.getClipAt(std::size_t(i)) : nullptr;
    }

    int64_t positionOf(const ClipEventNode* clip) const noexcept
    {
        // Empty slots hold null too, so without this test a null clip would be found in the first
        // empty slot.
        if (clip == nullptr) {
            return NONE;
        }
        for (int64_t i = 0; i < count; ++i) {
            if (column.getClipAt(std::size_t(i)) == clip) {
                return i;
            }
        }
        return NONE;
    }

    int64_t firstFilled() const noexcept
    {
        for (int64_t i = 0; i < count; ++i) {
            if (filled(i)) {
                return i;
            }
        }
        return NONE;
    }

    int64_t lastFilled() const noexcept
    {
        for (int64_t i = count - 1; i >= 0; --i) {
            if (filled(i)) {
                return i;
            }
        }
        return NONE;
    }

    // Slot p itself is not tested; the walk only looks at its neighbours. An empty p below a
    // filled slot would still move up.
    int64_t topOfBlock(int64_t p) const noexcept
    {
        while (filled(p - 1)) {
            --p;
        }
        return p;
    }

    int64_t bottomOfBlock(int64_t p) const noexcept
    {
        while (filled(p + 1)) {
            ++p;
        }
        return p;
    }

    // Scanning down from below p: the first filled slot after at least one
    // empty one.
    int64_t firstInNextBlock(int64_t p) const noexcept
    {
        bool emptySeen = false;
        for (int64_t i = p + 1; i < count; ++i) {
            if (!filled(i)) {
                emptySeen = true;
            } else if (emptySeen) {
                return i;
            }
        }
        return NONE;
    }

    // Scanning up from above p: the first filled slot after at least one
    // empty one (the lowest clip of the nearest block above).
    int64_t lastInPreviousBlock(int64_t p) const noexcept
    {
        bool emptySeen = false;
        for (int64_t i = p - 1; i >= 0; --i) {
            if (!filled(i)) {
                emptySeen = true;
            } else if (emptySeen) {
                return i;
            }
        }
        return NONE;
    }

    // Candidates p, then upwards while filled, then downwards while filled;
    // without p when `other`.
    ClipEventNode* randomInBlockAt(int64_t p, bool other)
    {
        // With slots 2 to 5 filled and p = 4, up is 2 and down is 1. Draws 0, 1, 2 and 3 then give
        // slots 4, 3, 2 and 5; with `other` set, draws 0, 1 and 2 give 3, 2 and 5.
        int64_t up = 0;
        while (filled(p - 1 - up)) {
            ++up;
        }
        int64_t down = 0;
        while (filled(p + 1 + down)) {
            ++down;
        }
        const int64_t own = other ? 0 : 1;
        const int64_t candidates = own + up + down;
        if (candidates == 0) {
            return nullptr;
        }
        const int64_t k = nextRandomIndex(random, 0, int32_t(candidates - 1));
        if (k < own) {
            return clipAt(p);
        }
        if (k - own < up) {
            return clipAt(p - 1 - (k - own));
        }
        return clipAt(p + 1 + (k - own - up));
    }

    ClipEventNode* randomInBlock(const ClipEventNode* clip)
    {
        const int64_t p = positionOf(clip);
        return p == NONE ? nullptr : randomInBlockAt(p, false);
    }

    // A uniform choice among the filled slots, skipping those holding
    // `excluded`.
    ClipEventNode* randomFilled(const ClipEventNode* excluded)
    {
        // One pass counts the candidates so that a single draw is enough, and a second pass finds
        // the chosen one.
        int64_t candidates = 0;
        for (int64_t i = 0; i < count; ++i) {
            candidates += filled(i) && clipAt(i) != excluded ? 1 : 0;
        }
        if (candidates == 0) {
            return nullptr;
        }
        int64_t k = nextRandomIndex(random, 0, int32_t(candidates - 1));
        for (int64_t i = 0; i < count; ++i) {
            // The countdown comes last in the condition, so k falls only on slots that are
            // candidates.
            if (filled(i) && clipAt(i) != excluded && k-- == 0) {
                return clipAt(i);
            }
        }
        return nullptr;
    }

    // The top slot of a block other than the clip's, chosen at random.
    int64_t topOfOtherBlock(const ClipEventNode* clip)
    {
        const int64_t p = positionOf(clip);
        if (p == NONE) {
            return NONE;
        }
        int64_t blocks = 0;
        int64_t own = 0;
        for (int64_t i = 0; i < count; ++i) {
            // A filled slot whose upper neighbour is not filled starts a block. The last start at
            // or above p belongs to the clip's own block.
            if (filled(i) && !filled(i - 1)) {
                if (i <= p) {
                    own = blocks;
                }
                ++blocks;
            }
        }
        if (blocks <= 1) {
            return NONE;
        }
        // The draw covers one block fewer than there are, and results from the own block onwards
        // move up by one. With three blocks and own = 1, r = 0 gives block 0 and r = 1 gives block
        // 2.
        const int64_t r = nextRandomIndex(random, 0, int32_t(blocks - 2));
        const int64_t chosen = r < own ? r : r + 1;
        int64_t block = 0;
        for (int64_t i = 0; i < count; ++i) {
            if (filled(i) && !filled(i - 1)) {
                if (block == chosen) {
                    return i;
                }
                ++block;
            }
        }
        return NONE;
    }

    // The first empty slot from the top, NONE when every slot is filled.
    int64_t firstEmpty() const noexcept
    {
        for (int64_t i = 0; i < count; ++i) {
            if (!filled(i)) {
                return i;
            }
        }
        return NONE;
    }

    // When current is null or not in the column, p is NONE: actions 3, 4, 10 to 14 and 17 to 20
    // then give null, while 9, 15 and 16 go to their fallbacks. Numbers without a case give null.
    ClipEventNode* resolve(int32_t action, ClipEventNode* current, ClipEventNode* previous)
    {
        const int64_t p = positionOf(current);
        switch (action) {
        case 2:
            return previous;
        case 3:
            return p == NONE ? nullptr : clipAt(p + 1);
        case 4:
            return p == NONE ? nullptr : clipAt(p - 1);
        case 5:
            return clipAt(firstFilled());
        case 6:
            return clipAt(lastFilled());
        case 7:
            return randomFilled(nullptr);
        case 8:
            // Leaves out the current clip, so a column with no other clip gives null, where action
            // 7 would pick that clip again.
            return randomFilled(current);
        case 9: {
            // Wraps round at the end: with slots 1 and 4 filled, slot 4 leads back to slot 1.
            const int64_t next = p == NONE ? NONE : firstFilledBelow(p);
            return clipAt(next != NONE ? next : firstFilled());
        }
        case 10:
            return p == NONE ? nullptr : clipAt(topOfBlock(p));
        case 11:
            return p == NONE ? nullptr : clipAt(bottomOfBlock(p));
        case 12:
            return randomInBlock(current);
        case 13:
            return p == NONE ? nullptr : randomInBlockAt(p, true);
        case 14:
            // Goes round within the block: in slots 2 to 4, slot 4 leads to slot 2, and a clip
            // standing alone leads to itself.
            return p == NONE ? nullptr : clipAt(filled(p + 1) ? p + 1 : topOfBlock(p));
        case 15: {
            // The scan meets the lower end of the block above first, so topOfBlock is needed to
            // reach its first clip.
            const int64_t last = p == NONE ? NONE : lastInPreviousBlock(p);
            if (last != NONE) {
                return clipAt(topOfBlock(last));
            }
            // Walking up from the first empty slot reaches slot 0 when that
            // slot is filled.
            const int64_t empty = firstEmpty();
            return empty == NONE || empty == 0 ? nullptr : clipAt(0);
        }
        case 16: {
            const int64_t last = p == NONE ? NONE : lastInPreviousBlock(p);
            if (last != NONE) {
                // Any slot of a block yields the same set of candidates, so starting at its top
                // does not favour a clip.
                return randomInBlockAt(topOfBlock(last), false);
            }
            const int64_t empty = firstEmpty();
            if (empty == NONE) {
                return nullptr;
            }
            // Slot 0 filled: its block; slot 0 empty: slot 0 (none) and the
            // filled slots right below it.
            return randomInBlockAt(0, false);
        }
        case 17:
            return p == NONE ? nullptr : clipAt(firstInNextBlock(p));
        case 18: {
            const int64_t next = p == NONE ? NONE : firstInNextBlock(p);
            return next == NONE ? nullptr : randomInBlockAt(next, false);
        }
        case 19:
            return clipAt(topOfOtherBlock(current));
        case 20: {
            const int64_t top = topOfOtherBlock(current);
            return top == NONE ? nullptr : randomInBlockAt(top, false);
        }
        default:
            return nullptr;
        }
    }

    int64_t firstFilledBelow(int64_t p) const noexcept
    {
        for (int64_t i = p + 1; i < count; ++i) {
            if (filled(i)) {
                return i;
            }
        }
        return NONE;
    }

private:
    const LauncherColumn& column;
    std::mt19937& random;
    int64_t count;
};

} // namespace

ClipEventNode* resolveFollowActionTarget(const LauncherColumn& column, std::mt19937& random, int32_t action,
                                         ClipEventNode* current, ClipEventNode* previous)
{
    return Targets(column, random).resolve(action, current, previous);
}

} // namespace tmo::core
