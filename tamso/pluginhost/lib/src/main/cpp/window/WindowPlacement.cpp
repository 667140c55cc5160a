/*
 * Works out window rectangles by plain arithmetic, one axis at a time: a start position relative
 * to the owner, a full fit into the work area, and a gentler snap that leaves some overhang alone.
 * Sizes are kept; only positions change.
 */
#include "plugin/window/WindowPlacement.h"

#include <algorithm>

namespace plugin::window {

namespace {

// The start of a span of length `size` placed into [start, start + length).
std::int32_t fitAxis(std::int32_t position, std::int32_t size, std::int32_t start, std::int32_t length)
{
    // A span larger than the area has no free room and starts at the area's start. With start 0,
    // length 1920, size 400 and position 1800, the free room is 1520, the ratio clamps to 1 and
    // the result is 1520.
    const std::int32_t free = length - size;
    float t = 0.0f;
    if (free > 0) {
        t = std::clamp(static_cast<float>(position - start) / static_cast<float>(free), 0.0f, 1.0f);
    }
    return start + static_cast<std::int32_t>(t * static_cast<float>(std::max(free, 0)));
}

bool needsSnap(std::int32_t low, std::int32_t high, std::int32_t areaLow, std::int32_t areaHigh)
{
    // Fewer than 40 pixels inside the area counts as hidden. An overhang of 1 to 99 pixels is
    // pulled back, while a larger one stays if the span is not hidden.
    const bool hidden = low + 40 > areaHigh || high - 40 < areaLow;
    const bool lowOut = areaLow - low >= 1 && areaLow - low <= 99;
    const bool highOut = high - areaHigh >= 1 && high - areaHigh <= 99;
    return hidden || lowOut || highOut;
}

} // namespace

void ownerRelativePosition(const WindowRect& owner, std::int32_t width, std::int32_t height, std::int32_t& x,
                           std::int32_t& y)
{
    // An owner 1000 wide and a window 500 wide give an offset of 400; a window larger than its
    // owner starts at the owner's corner.
    x = owner.left + static_cast<std::int32_t>(std::max(0.0f, 0.8f * static_cast<float>(owner.width() - width)));
    y = owner.top + static_cast<std::int32_t>(std::max(0.0f, 0.4f * static_cast<float>(owner.height() - height)));
}

WindowRect fitRectIntoWorkArea(const WindowRect& rect, const WindowRect& area)
{
    WindowRect fitted;
    fitted.left = fitAxis(rect.left, rect.width(), area.left, area.width());
    fitted.top = fitAxis(rect.top, rect.height(), area.top, area.height());
    fitted.right = fitted.left + rect.width();
    fitted.bottom = fitted.top + rect.height();
    return fitted;
}

WindowRect snapRectIntoWorkArea(const WindowRect& rect, const WindowRect& area)
{
    WindowRect snapped = rect;
    if (needsSnap(rect.left, rect.right, area.left, area.right)) {
        snapped.left = fitAxis(rect.left, rect.width(), area.left, area.width());
        snapped.right = snapped.left + rect.width();
    }
    if (needsSnap(rect.top, rect.bottom, area.top, area.bottom)) {
        snapped.top = fitAxis(rect.top, rect.height(), area.top, area.height());
        snapped.bottom = snapped.top + rect.height();
    }
    return snapped;
}

} // namespace plugin::window
