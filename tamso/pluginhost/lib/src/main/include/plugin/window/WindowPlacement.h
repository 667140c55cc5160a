#pragma once

// Where an editor window goes on the work area: the owner-relative spot of a
// new window, the fit of a window the host places, and the snap of one the
// user drags out.

#include <cstdint>

namespace plugin::window {

// Screen rectangle, right and bottom exclusive.
struct WindowRect {
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t right = 0;
    std::int32_t bottom = 0;
    std::int32_t width() const { return right - left; }
    std::int32_t height() const { return bottom - top; }
    bool operator==(const WindowRect& other) const
    {
        return left == other.left && top == other.top && right == other.right && bottom == other.bottom;
    }
};

// A client area of width x height without a position of its own: 80 % of
// the owner's spare width from its left, 40 % of its spare height from its top.
void ownerRelativePosition(const WindowRect& owner, std::int32_t width, std::int32_t height, std::int32_t& x,
                           std::int32_t& y);

// Moved entirely into the work area (to its left or top edge when larger).
WindowRect fitRectIntoWorkArea(const WindowRect& rect, const WindowRect& workArea);

// The axes on which less than 40 pixels stay visible, or an edge sticks out
// by 1 to 99 pixels, are fitted; a window pushed out by 100 or more with 40
// still visible stays where the user put it.
WindowRect snapRectIntoWorkArea(const WindowRect& rect, const WindowRect& workArea);

} // namespace plugin::window
