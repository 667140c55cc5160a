/*
 * Checks the window decisions that need no X server: whether hints forbid maximising, which zone
 * of the window a point falls in, and how drag effects and Java action numbers map to each other.
 * Each table row is a complete input with its expected result, and the hit test rows share one
 * window rectangle and one set of caption areas.
 */
#include "host/windowsystem/WindowRules.h"

#include <gtest/gtest.h>

namespace host::windowsystem {
namespace {

TEST(WindowRulesTest, MaximiseIsRefusedWhenHintsFixASide)
{
    struct Case {
        SizeHints hints;
        bool refused;
    };
    // The hints read as a set flag, minimum width and height, then maximum width and height. A
    // side is fixed when its minimum equals its maximum, as with 300 and 300 in the third row. The
    // first row has equal sides too, but its flag is false, so nothing is refused.
    const Case cases[] = {
        {{false, 0, 0, 0, 0}, false},
        {{true, 200, 100, 800, 600}, false},
        {{true, 300, 100, 300, 600}, true},
        {{true, 200, 400, 800, 400}, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(refusesMaximise(c.hints), c.refused);
    }
}

TEST(WindowRulesTest, HitTestZones)
{
    const std::vector<CaptionArea> captions = {{1, {0, 0, 300, 30}}, {2, {350, 0, 400, 20}}};
    const SizeHints resizable{true, 100, 100, 2000, 2000};
    // Minimum and maximum height are both 300, so only the left and right borders may resize; a
    // point in the top-left corner then gives LEFT.
    const SizeHints fixedHeight{true, 100, 300, 2000, 300};
    // The window covers screen (100, 100) to (500, 400), exclusive.
    struct Case {
        const char* what;
        int x, y; // screen point
        SizeHints hints;
        bool zoomed, fullScreen, touch;
        HitZone zone;
    };
    // The borders are 7 pixels deep: x = 106 is still LEFT and 107 is CLIENT, while on the right
    // 500 - 7 = 493 is the first border column. Borders win over caption areas, but only where the
    // window can be resized there. Zoomed, full-screen and touch input turn the borders off, and
    // full screen ignores the caption areas as well.
    const Case cases[] = {
        {"top-left corner", 102, 103, resizable, false, false, false, HitZone::TOP_LEFT},
        {"bottom-left corner", 100, 399, resizable, false, false, false, HitZone::BOTTOM_LEFT},
        {"left edge", 106, 250, resizable, false, false, false, HitZone::LEFT},
        {"just inside the left border", 107, 250, resizable, false, false, false, HitZone::CLIENT},
        {"top-right corner", 499, 100, resizable, false, false, false, HitZone::TOP_RIGHT},
        {"right edge", 493, 250, resizable, false, false, false, HitZone::RIGHT},
        {"bottom-right corner", 493, 393, resizable, false, false, false, HitZone::BOTTOM_RIGHT},
        {"top edge in a caption area", 200, 101, resizable, false, false, false, HitZone::TOP},
        {"bottom edge", 300, 395, resizable, false, false, false, HitZone::BOTTOM},
        {"caption area", 200, 120, resizable, false, false, false, HitZone::CAPTION},
        {"second caption area", 460, 110, resizable, false, false, false, HitZone::CAPTION},
        {"client", 320, 250, resizable, false, false, false, HitZone::CLIENT},
        {"no hints: not resizable, caption still moves", 101, 101, {}, false, false, false, HitZone::CAPTION},
        {"no hints, left border", 101, 250, {}, false, false, false, HitZone::CLIENT},
        {"fixed height: left edge, no corner", 101, 101, fixedHeight, false, false, false, HitZone::LEFT},
        {"fixed height: no top edge", 200, 101, fixedHeight, false, false, false, HitZone::CAPTION},
        {"maximised: top 7 pixels", 320, 106, resizable, true, false, false, HitZone::CAPTION},
        {"maximised: no borders", 101, 250, resizable, true, false, false, HitZone::CLIENT},
        {"full screen: all client", 200, 120, resizable, false, true, false, HitZone::CLIENT},
        {"touch: caption area", 101, 101, resizable, false, false, true, HitZone::CAPTION},
        {"touch: no borders", 101, 250, resizable, false, false, true, HitZone::CLIENT},
    };
    for (const Case& c : cases) {
        HitTestInput in;
        in.screenX = c.x;
        in.screenY = c.y;
        // Client coordinates start at the window's corner (100, 100), and the caption areas are
        // matched in them: screen (460, 110) becomes (360, 10), inside the second area.
        in.clientX = c.x - 100;
        in.clientY = c.y - 100;
        in.window = {100, 100, 500, 400};
        in.hints = c.hints;
        in.zoomed = c.zoomed;
        in.fullScreen = c.fullScreen;
        in.touchMode = c.touch;
        // Only the address is handed over, so the vector has to outlive the call.
        in.captionAreas = &captions;
        EXPECT_EQ(hitTest(in), c.zone) << c.what;
    }
}

TEST(WindowRulesTest, DropEffectsAndActions)
{
    const int copy = EFFECT_COPY, move = EFFECT_MOVE, link = EFFECT_LINK;
    struct Finished {
        int effect;
        bool dropped;
        int action;
    };
    // A single effect has its own action number: copy 2, move 3, link 4. The combined effects in
    // the table give 1, and a drag that was not dropped gives 0 whatever its effect.
    for (const Finished& f : {Finished{0, true, 0}, Finished{copy, true, 2}, Finished{move, true, 3},
                              Finished{copy | move, true, 1}, Finished{link, true, 4}, Finished{copy | link, true, 1},
                              Finished{copy, false, 0}}) {
        EXPECT_EQ(finishedActionOfEffect(f.effect, f.dropped), f.action) << f.effect;
    }
    struct Proposed {
        bool control, shift;
        int allowed, action;
    };
    // Control asks for a copy, and Shift or no key for a move. If the source does not allow the
    // wanted action, the other of the two is taken: Control with only move allowed gives 3. Link
    // alone is never proposed and gives 0.
    for (const Proposed& p : {Proposed{true, false, copy | move, 2}, Proposed{true, false, move, 3},
                              Proposed{true, false, link, 0}, Proposed{false, true, copy | move, 3},
                              Proposed{false, true, copy, 2}, Proposed{false, false, copy | move, 3},
                              Proposed{false, false, copy | link, 2}, Proposed{false, false, link, 0}}) {
        EXPECT_EQ(proposedAction(p.control, p.shift, p.allowed), p.action) << p.control << p.shift << p.allowed;
    }
    struct Answer {
        int action, allowed, effect;
    };
    // A move answer falls back to copy when the source does not allow moving, and a copy answer
    // becomes a link when only link is allowed. Answers 1 and 4 give link without regard to the
    // allowed effects, and an unknown number such as 7 gives no effect.
    for (const Answer& a : {Answer{3, copy | move, move}, Answer{3, copy | link, copy}, Answer{2, copy, copy},
                            Answer{2, link, link}, Answer{1, copy, link}, Answer{4, 0, link}, Answer{0, copy, 0},
                            Answer{7, copy, 0}}) {
        EXPECT_EQ(effectOfAnswer(a.action, a.allowed), a.effect) << a.action << "/" << a.allowed;
    }
}

} // namespace
} // namespace host::windowsystem
