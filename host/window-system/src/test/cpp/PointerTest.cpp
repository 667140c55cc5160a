/*
 * Tables of pointer input are run through the translation functions: event state to modifier word,
 * X button to Java button or wheel step, presses to double clicks, and cursor number to a kind of
 * cursor. The double-click table is one sequence fed to a single detector, so its row order
 * matters; the rows of the other tables stand alone.
 */
#include "host/windowsystem/Pointer.h"

#include <gtest/gtest.h>

namespace host::windowsystem {
namespace {

TEST(PointerTest, ModifierWordFromTheEventState)
{
    struct Case {
        unsigned state;
        // X's state word has bits for buttons 1 to 5 only, so the extra buttons need flags of
        // their own.
        bool extra1, extra2;
        int word;
        bool capsLock;
    };
    const Case cases[] = {
        {0, false, false, 0, false},
        {0x1, false, false, 0x1, false},      // Shift
        {0x2, false, false, 0, true},         // Caps Lock: its own argument
        {0x4, false, false, 0x2, false},      // Control
        {0x8, false, false, 0x8, false},      // Mod1: left Alt
        {0x80, false, false, 0x10, false},    // Mod5: AltGr, right Alt
        {0x10, false, false, 0, false},       // Num Lock: nothing
        {0x100, false, false, 0x400, false},  // buttons 1, 2, 3
        {0x200, false, false, 0x800, false},
        {0x400, false, false, 0x1000, false},
        {0, true, false, 0x2000, false},      // extra buttons, tracked by the caller
        {0, false, true, 0x4000, false},
        {0x10F, true, true, 0x1 | 0x2 | 0x8 | 0x400 | 0x2000 | 0x4000, true},
    };
    for (const Case& c : cases) {
        // The last row combines bits: 0x10F is Shift, Caps Lock, Control, Mod1 and button 1,
        // giving 0x1 | 0x2 | 0x8 | 0x400, and the two flags add 0x2000 and 0x4000.
        EXPECT_EQ(modifierWord(c.state, c.extra1, c.extra2), c.word) << std::hex << c.state;
        EXPECT_EQ(capsLockOn(c.state), c.capsLock) << std::hex << c.state;
    }
}

TEST(PointerTest, ButtonsAndWheelSteps)
{
    struct Case {
        unsigned xButton;
        int javaButton, modifier;
        bool wheel;
        int delta;
        bool horizontal;
    };
    // X reports wheel turns as presses of buttons 4 to 7, so these rows have no Java button and no
    // modifier. Button 10 is neither a button nor a wheel step here.
    const Case cases[] = {
        {1, 1, 0x400, false, 0, false},  {2, 2, 0x800, false, 0, false},   {3, 3, 0x1000, false, 0, false},
        {8, 4, 0x2000, false, 0, false}, {9, 5, 0x4000, false, 0, false},  {4, 0, 0, true, -120, false},
        {5, 0, 0, true, 120, false},     {6, 0, 0, true, -120, true},      {7, 0, 0, true, 120, true},
        {10, 0, 0, false, 0, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(javaButtonOfXButton(c.xButton), c.javaButton) << c.xButton;
        EXPECT_EQ(modifierOfJavaButton(c.javaButton), c.modifier) << c.xButton;
        const WheelStep step = wheelStepOfXButton(c.xButton);
        EXPECT_EQ(step.isWheel, c.wheel) << c.xButton;
        EXPECT_EQ(step.delta, c.delta) << c.xButton;
        EXPECT_EQ(step.horizontal, c.horizontal) << c.xButton;
    }
}

TEST(PointerTest, DoubleClicksAreSynthesizedWithinTimeAndDistance)
{
    struct Press {
        int button;
        uint64_t time;
        int x, y;
        bool doubleClick;
    };
    const Press presses[] = {
        {1, 1000, 10, 10, false}, {1, 1400, 12, 13, true},   // within 500 ms and 4 px
        {1, 1500, 12, 13, false},                            // a third press starts afresh
        {1, 2001, 12, 13, false},                            // 501 ms later
        {2, 2100, 12, 13, false},                            // another button
        {2, 2200, 17, 13, false},                            // 5 px away
        {2, 2300, 21, 9, true},                              // 4 px away
    };
    // The detector must live across the rows, since a press that is no double click becomes the
    // first of a possible pair. The distance limit is per axis: from (17, 13) to (21, 9) is 4 px
    // each way and counts, though the straight line is over 5 px.
    DoubleClickDetector detector;
    for (const Press& p : presses) {
        EXPECT_EQ(detector.press(p.button, p.time, p.x, p.y), p.doubleClick) << p.time;
    }
}

TEST(PointerTest, CursorNumbers)
{
    struct Case {
        int number, registered;
        CursorChoice::Kind kind;
        int index;
    };
    const Case cases[] = {
        {1, 0, CursorChoice::CROSS, -1},   {2, 0, CursorChoice::ARROW, -1},     {0, 0, CursorChoice::ARROW, -1},
        {-5, 0, CursorChoice::ARROW, -1},  {3, 1, CursorChoice::REGISTERED, 0}, {4, 1, CursorChoice::HIDDEN, -1},
        {3, 0, CursorChoice::HIDDEN, -1},
    };
    for (const Case& c : cases) {
        // Numbers from 3 up index the registered cursors as number - 3, so with one registered, 3
        // gives index 0 and 4 is past the end and hidden. Numbers below 1 fall back to the arrow.
        const CursorChoice choice = cursorFor(c.number, c.registered);
        EXPECT_EQ(choice.kind, c.kind) << c.number;
        EXPECT_EQ(choice.registeredIndex, c.index) << c.number;
    }
    // A registered cursor that failed to load is a null entry: nothing shows.
    EXPECT_EQ(cursorFor(3, 1, [](int, void*) { return false; }).kind, CursorChoice::HIDDEN);
}

} // namespace
} // namespace host::windowsystem
