#pragma once

// The rules of titled windows that do not depend on the window system: the
// frame hit test, the refusal of maximise, and the drop effects of drag and
// drop.

#include <vector>

namespace host::windowsystem {

struct Rect {
    int left = 0, top = 0, right = 0, bottom = 0;
    bool contains(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
};

struct CaptionArea {
    int id = 0;
    Rect rect; // client coordinates
};

// Window states of setWindowState and of the window record.
enum WindowState : int { STATE_NORMAL = 0, STATE_MAXIMISED = 1, STATE_MINIMISED = 2, STATE_FULL_SCREEN = 3 };

struct SizeHints {
    bool present = false;
    int minWidth = 0, minHeight = 0, maxWidth = 0, maxHeight = 0;
};

// A maximise request is refused when size hints fix the width or the height.
bool refusesMaximise(const SizeHints& hints);

enum class HitZone {
    CLIENT, CAPTION, LEFT, RIGHT, TOP, BOTTOM, TOP_LEFT, TOP_RIGHT, BOTTOM_LEFT, BOTTOM_RIGHT,
};

struct HitTestInput {
    int screenX = 0, screenY = 0;  // the point
    int clientX = 0, clientY = 0;  // the same point in client coordinates
    Rect window;                   // screen rectangle; right and bottom exclusive
    bool touchMode = false;
    bool fullScreen = false;
    bool zoomed = false;
    SizeHints hints;
    int border = 7;                // pixels
    const std::vector<CaptionArea>* captionAreas = nullptr;
};

// Where a point of a titled window acts as frame, title bar or content.
HitZone hitTest(const HitTestInput& in);

// Drop effects (copy 1, move 2, link 4) and the Java side's action numbers.
enum DropEffect : int { EFFECT_NONE = 0, EFFECT_COPY = 1, EFFECT_MOVE = 2, EFFECT_LINK = 4 };
// The action finishedDrop reports for the effect an outgoing drag ended with.
int finishedActionOfEffect(int effect, bool dropped);
// The action proposed to Java from the keys held and the effects the source allows.
int proposedAction(bool control, bool shift, int allowedEffects);
// The effect answered to the source for Java's action.
int effectOfAnswer(int action, int allowedEffects);

} // namespace host::windowsystem
