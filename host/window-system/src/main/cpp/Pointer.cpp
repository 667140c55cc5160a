/*
 * Converts X pointer input into the values the Java side works with: modifier words, button
 * numbers, wheel steps, double clicks and cursor choices. All of it is stateless mapping except
 * DoubleClickDetector, which remembers the previous press.
 */
#include "host/windowsystem/Pointer.h"

#include <cstdlib>

namespace host::windowsystem {
namespace {

// X's state bits.
constexpr unsigned X_SHIFT = 1u << 0;
constexpr unsigned X_LOCK = 1u << 1;
constexpr unsigned X_CONTROL = 1u << 2;
constexpr unsigned X_MOD1 = 1u << 3;
constexpr unsigned X_MOD5 = 1u << 7;
constexpr unsigned X_BUTTON1 = 1u << 8;
constexpr unsigned X_BUTTON2 = 1u << 9;
constexpr unsigned X_BUTTON3 = 1u << 10;

} // namespace

// X's state has no bits for the extra buttons, so the caller tracks them and passes them in. In a
// button event X reports the state from just before it, so a button being pressed is not yet in
// the word.
int modifierWord(unsigned xState, bool extraButton1Down, bool extraButton2Down)
{
    int word = 0;
    word |= (xState & X_SHIFT) != 0 ? MODIFIER_SHIFT : 0;
    word |= (xState & X_CONTROL) != 0 ? MODIFIER_CONTROL : 0;
    word |= (xState & X_MOD1) != 0 ? MODIFIER_LEFT_ALT : 0;
    word |= (xState & X_MOD5) != 0 ? MODIFIER_RIGHT_ALT : 0;
    word |= (xState & X_BUTTON1) != 0 ? MODIFIER_LEFT_BUTTON : 0;
    word |= (xState & X_BUTTON2) != 0 ? MODIFIER_MIDDLE_BUTTON : 0;
    word |= (xState & X_BUTTON3) != 0 ? MODIFIER_RIGHT_BUTTON : 0;
    word |= extraButton1Down ? MODIFIER_EXTRA_BUTTON_1 : 0;
    word |= extraButton2Down ? MODIFIER_EXTRA_BUTTON_2 : 0;
    return word;
}

bool capsLockOn(unsigned xState) { return (xState & X_LOCK) != 0; }

// X numbers the side buttons 8 and 9, since 4 to 7 are wheel movements; those give 0 here and are
// handled by wheelStepOfXButton.
int javaButtonOfXButton(unsigned xButton)
{
    switch (xButton) {
    case 1: case 2: case 3: return static_cast<int>(xButton);
    case 8: return 4;
    case 9: return 5;
    default: return 0;
    }
}

int modifierOfJavaButton(int javaButton)
{
    switch (javaButton) {
    case 1: return MODIFIER_LEFT_BUTTON;
    case 2: return MODIFIER_MIDDLE_BUTTON;
    case 3: return MODIFIER_RIGHT_BUTTON;
    case 4: return MODIFIER_EXTRA_BUTTON_1;
    case 5: return MODIFIER_EXTRA_BUTTON_2;
    default: return 0;
    }
}

// X reports each wheel notch as a button press. Up (4) and left (6) are negative, down (5) and
// right (7) positive.
WheelStep wheelStepOfXButton(unsigned xButton)
{
    switch (xButton) {
    case 4: return {true, -120, false};
    case 5: return {true, 120, false};
    case 6: return {true, -120, true};
    case 7: return {true, 120, true};
    default: return {};
    }
}

bool DoubleClickDetector::press(int button, uint64_t timeMs, int x, int y)
{
    // The test timeMs >= mTime comes first because the times are unsigned: an earlier time would
    // wrap to a huge difference. Of three quick presses on one spot the second is double and the
    // third is not.
    const bool isDouble = mHavePrevious && button == mButton && timeMs >= mTime && timeMs - mTime <= INTERVAL_MS
        && std::abs(x - mX) <= DISTANCE && std::abs(y - mY) <= DISTANCE;
    // A double click consumes the pair; the next press starts afresh.
    mHavePrevious = !isDouble;
    mButton = button;
    mTime = timeMs;
    mX = x;
    mY = y;
    return isDouble;
}

// Number 1 is the cross, and 0, 2 and negative numbers are the arrow. From 3 on, numbers index the
// registered cursors: 5 is index 2, which needs a count of at least 3. A null isLoaded accepts
// each index below the count.
CursorChoice cursorFor(int number, int registeredCount, bool (*isLoaded)(int, void*), void* context)
{
    if (number == 1) {
        return {CursorChoice::CROSS};
    }
    if (number < 3) {
        return {CursorChoice::ARROW};
    }
    const int index = number - 3;
    if (index < registeredCount && (isLoaded == nullptr || isLoaded(index, context))) {
        return {CursorChoice::REGISTERED, index};
    }
    return {CursorChoice::HIDDEN};
}

} // namespace host::windowsystem
