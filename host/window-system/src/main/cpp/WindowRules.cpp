/*
 * Decides window and drag questions from plain values alone, without calling the window system or
 * keeping state. Size hints and geometry determine whether a window may be maximised and which
 * zone a point falls in. The drag functions translate between effect bit masks and action numbers,
 * in which 2 is copy, 3 is move and 4 is link.
 */
#include "host/windowsystem/WindowRules.h"

namespace host::windowsystem {

// A window fixed in even one direction cannot fill the screen. Without hints nothing is refused.
bool refusesMaximise(const SizeHints& hints)
{
    return hints.present && (hints.minWidth == hints.maxWidth || hints.minHeight == hints.maxHeight);
}

HitZone hitTest(const HitTestInput& in)
{
    // Caption areas are in client coordinates, whereas the border tests below use screen
    // coordinates.
    auto inCaption = [&] {
        if (in.captionAreas != nullptr) {
            for (const CaptionArea& area : *in.captionAreas) {
                if (area.rect.contains(in.clientX, in.clientY)) {
                    return true;
                }
            }
        }
        return false;
    };
    if (in.touchMode) {
        return inCaption() ? HitZone::CAPTION : HitZone::CLIENT;
    }
    if (in.fullScreen) {
        return HitZone::CLIENT;
    }
    const int left = in.window.left;
    const int top = in.window.top;
    // The last pixel inside, as the rectangle's right and bottom edges are exclusive. With left 0,
    // right 100 and border 8, the left zone is x below 8 and the right zone is x above 91, eight
    // pixels each.
    const int right = in.window.right - 1;
    const int bottom = in.window.bottom - 1;
    const int x = in.screenX;
    const int y = in.screenY;
    const int b = in.border;
    if (!in.zoomed) {
        // An edge can be dragged only if the hints leave room in its direction, so without hints
        // there are no resize zones. Corners need both directions; otherwise the point counts as
        // the side that can move.
        const bool across = in.hints.present && in.hints.minWidth < in.hints.maxWidth;
        const bool down = in.hints.present && in.hints.minHeight < in.hints.maxHeight;
        if (x < left + b && across) {
            if (y < top + b && down) {
                return HitZone::TOP_LEFT;
            }
            if (y > bottom - b && down) {
                return HitZone::BOTTOM_LEFT;
            }
            return HitZone::LEFT;
        }
        if (x > right - b && across) {
            if (y < top + b && down) {
                return HitZone::TOP_RIGHT;
            }
            if (y > bottom - b && down) {
                return HitZone::BOTTOM_RIGHT;
            }
            return HitZone::RIGHT;
        }
        if (y < top + b && down) {
            return HitZone::TOP;
        }
        if (y > bottom - b && down) {
            return HitZone::BOTTOM;
        }
    } else if (y < top + 7) {
        // Maximised: the top 7 pixels are title bar whatever the scale.
        return HitZone::CAPTION;
    }
    return inCaption() ? HitZone::CAPTION : HitZone::CLIENT;
}

int finishedActionOfEffect(int effect, bool dropped)
{
    if (!dropped) {
        return 0;
    }
    // Copy together with move, and by the default any other combination, gives 1. A drag that was
    // not dropped has already returned 0, whatever its effect.
    switch (effect) {
    case EFFECT_NONE: return 0;
    case EFFECT_COPY: return 2;
    case EFFECT_MOVE: return 3;
    case EFFECT_COPY | EFFECT_MOVE: return 1;
    case EFFECT_LINK: return 4;
    default: return 1;
    }
}

// Control asks for a copy and falls back to a move. Otherwise move comes first, with copy as the
// fallback, and 0 means that neither is allowed.
int proposedAction(bool control, bool shift, int allowed)
{
    const bool copy = (allowed & EFFECT_COPY) != 0;
    const bool move = (allowed & EFFECT_MOVE) != 0;
    if (control) {
        return copy ? 2 : move ? 3 : 0;
    }
    if (shift && move) {
        return 3;
    }
    return move ? 3 : copy ? 2 : 0;
}

// Turns the target's answer into one effect. A move that is not allowed is downgraded: action 3
// with only EFFECT_COPY allowed gives EFFECT_COPY.
int effectOfAnswer(int action, int allowed)
{
    if (action == 3 && (allowed & EFFECT_MOVE) != 0) {
        return EFFECT_MOVE;
    }
    if (action == 3 || action == 2) {
        return (allowed & EFFECT_COPY) != 0 ? EFFECT_COPY : EFFECT_LINK;
    }
    if (action == 1 || action == 4) {
        return EFFECT_LINK;
    }
    return EFFECT_NONE;
}

} // namespace host::windowsystem
