#pragma once

// Mouse input as the Java side expects it, from X's core events: the modifier
// word, button numbers, wheel steps and synthesized double clicks.

#include <cstdint>

namespace host::windowsystem {

// Modifier-word bits of every input callback.
enum ModifierBits : int {
    MODIFIER_SHIFT = 0x1,
    MODIFIER_CONTROL = 0x2,
    MODIFIER_LEFT_ALT = 0x8,
    MODIFIER_RIGHT_ALT = 0x10,
    MODIFIER_LEFT_BUTTON = 0x400,
    MODIFIER_MIDDLE_BUTTON = 0x800,
    MODIFIER_RIGHT_BUTTON = 0x1000,
    MODIFIER_EXTRA_BUTTON_1 = 0x2000,
    MODIFIER_EXTRA_BUTTON_2 = 0x4000,
};

// The modifier word of an X event state (Shift, Control, Mod1 = left Alt,
// Mod5 = AltGr = right Alt, buttons 1–3) plus the extra buttons, which X's
// state does not carry and the caller tracks.
int modifierWord(unsigned xState, bool extraButton1Down, bool extraButton2Down);
// Caps Lock's toggle state from an X event state.
bool capsLockOn(unsigned xState);

// Java's button number of an X button: 1 left, 2 middle, 3 right, 8 → 4 and
// 9 → 5 (the extra buttons); 0 for others. Buttons 4–7 are wheel steps.
int javaButtonOfXButton(unsigned xButton);
// The modifier bit of a Java button (0 for none).
int modifierOfJavaButton(int javaButton);

// A wheel step of an X button 4–7: delta ±120, positive towards the user
// (down) and to the right; `horizontal` for buttons 6 and 7.
struct WheelStep {
    bool isWheel = false;
    int delta = 0;
    bool horizontal = false;
};
WheelStep wheelStepOfXButton(unsigned xButton);

// Double clicks, which X does not report: a press of the same button within
// 500 ms and 4 pixels of the previous single press is a double click; the
// press after a double click is a single press again.
class DoubleClickDetector {
public:
    static constexpr uint64_t INTERVAL_MS = 500;
    static constexpr int DISTANCE = 4;

    // Returns whether this press is a double click. `timeMs` is the event's
    // server time in milliseconds.
    bool press(int button, uint64_t timeMs, int x, int y);

private:
    bool mHavePrevious = false;
    int mButton = 0;
    uint64_t mTime = 0;
    int mX = 0;
    int mY = 0;
};

// What `setCursor(n)` shows: 1 the cross, other numbers below 3 the arrow,
// n >= 3 the registered cursor n − 3 or nothing (hidden) when there is none.
struct CursorChoice {
    enum Kind { ARROW, CROSS, REGISTERED, HIDDEN } kind = ARROW;
    int registeredIndex = -1;
};
// `isRegistered(i)` answers whether registered cursor i exists and loaded.
CursorChoice cursorFor(int number, int registeredCount, bool (*isLoaded)(int index, void* context) = nullptr,
                       void* context = nullptr);

} // namespace host::windowsystem
