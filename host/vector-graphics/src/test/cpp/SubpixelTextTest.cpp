#include "host/vectorgraphics/SubpixelText.h"

#include "host/fontloader/FontLoader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <mutex>
#include <vector>

namespace host::vectorgraphics {
namespace {

constexpr uint32_t BACKGROUND = 0x5A204060; // alpha byte 0x5A must survive

// An ARGB32 surface over test memory with a context using DejaVu Sans.
class SubpixelTextTest : public ::testing::Test {
protected:
    void make(int width, int height, double fontSize, cairo_format_t format = CAIRO_FORMAT_ARGB32)
    {
        static std::once_flag once;
        std::call_once(once, [] { ASSERT_TRUE(fontloader::init()); });
        mWidth = width;
        mHeight = height;
        mPixels.assign(static_cast<std::size_t>(width) * height, BACKGROUND);
        mSurface = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(mPixels.data()), format, width,
                                                       height, width * 4);
        mContext = cairo_create(mSurface);
        mFace = fontloader::loadFromPath("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
        ASSERT_NE(mFace, nullptr);
        cairo_set_font_face(mContext, mFace);
        cairo_set_font_size(mContext, fontSize);
    }
    void TearDown() override
    {
        cairo_destroy(mContext);
        cairo_surface_destroy(mSurface);
        cairo_font_face_destroy(mFace);
    }
    uint32_t pixel(int x, int y) const { return mPixels[static_cast<std::size_t>(y) * mWidth + x]; }
    int changedPixels() const
    {
        int changed = 0;
        for (uint32_t p : mPixels) {
            changed += p != BACKGROUND;
        }
        return changed;
    }

    int mWidth = 0;
    int mHeight = 0;
    std::vector<uint32_t> mPixels;
    cairo_surface_t* mSurface = nullptr;
    cairo_t* mContext = nullptr;
    cairo_font_face_t* mFace = nullptr;
};

TEST_F(SubpixelTextTest, DrawsColourWithoutTouchingAlpha)
{
    make(200, 40, 13);
    drawSubpixelText(mContext, "Hamburgefonstiv 0123", 5, 25, {1, 1, 1, 1}, 1);
    EXPECT_GT(changedPixels(), 100);
    for (uint32_t p : mPixels) {
        ASSERT_EQ(p >> 24, BACKGROUND >> 24);
    }
}

TEST_F(SubpixelTextTest, DrawsNothingWhereItMustNot)
{
    struct Case {
        const char* what;
        double x, y, alpha;
        int scale;
        bool clipAway;
    };
    const Case cases[] = {
        {"alpha 0", 5, 25, 0, 1, false},
        {"alpha 0 at scale 2", 5, 25, 0, 2, false},
        {"outside the clip", 5, 25, 1, 1, true},
        {"left of the surface", -300, 25, 1, 1, false},
        {"below the surface", 5, 90, 1, 1, false},
        {"scale 0", 5, 25, 1, 0, false},
    };
    make(200, 40, 13);
    for (const Case& c : cases) {
        cairo_save(mContext);
        if (c.clipAway) {
            cairo_rectangle(mContext, 150, 0, 50, 40);
            cairo_clip(mContext);
        }
        drawSubpixelText(mContext, "Hamburg", c.x, c.y, {1, 0.5, 0, c.alpha}, c.scale);
        cairo_restore(mContext);
        EXPECT_EQ(changedPixels(), 0) << c.what;
    }
    drawSubpixelText(mContext, "Hamburg", 5, 25, {1, 0.5, 0, 1}, 1);
    EXPECT_GT(changedPixels(), 0) << "the cases above drew nothing because they could not";
}

// The scale-1 filter sums to 316 out of 256: a fully covered pixel takes the
// colour exactly.
TEST_F(SubpixelTextTest, FullCoverageAtScaleOneGivesExactlyTheColour)
{
    make(60, 40, 20);
    drawSubpixelText(mContext, "\xe2\x96\x88", 10, 30, {0.8, 0.4, 0.2, 1}, 1);
    const uint32_t colour = (BACKGROUND & 0xFF000000u) | (204u << 16) | (102u << 8) | 51u;
    EXPECT_EQ(pixel(15, 20), colour);
}

// At scale 2 a 150-unit font's box is taller than the scratch: rows past the
// scratch are not drawn (and never read: AddressSanitizer checks the reading).
TEST_F(SubpixelTextTest, TallTextAtScaleTwoStaysInsideTheScratch)
{
    make(400, 600, 150);
    cairo_font_extents_t extents;
    cairo_font_extents(mContext, &extents);
    ASSERT_GT(2 * (extents.ascent + extents.descent), SCRATCH_ROWS + 40) << "the box must overrun the scratch";
    const double y = 2 * extents.ascent + 10;
    drawSubpixelText(mContext, "\xe2\x96\x88", 10, y, {1, 1, 1, 1}, 2);

    const int firstRowPastScratch = static_cast<int>(y - 2 * extents.ascent) + SCRATCH_ROWS;
    int drawnInside = 0;
    for (int row = 0; row < mHeight; ++row) {
        for (int col = 0; col < mWidth; ++col) {
            if (pixel(col, row) != BACKGROUND) {
                ASSERT_LT(row, firstRowPastScratch) << "column " << col;
                ++drawnInside;
            }
        }
    }
    EXPECT_GT(drawnInside, 1000);
}

// The blend writes 32-bit pixels; a narrower image target is left alone.
TEST_F(SubpixelTextTest, LeavesTargetsOfOtherFormatsAlone)
{
    make(200, 40, 13, CAIRO_FORMAT_A8);
    drawSubpixelText(mContext, "Hamburgefonstiv", 5, 25, {1, 1, 1, 1}, 1);
    EXPECT_EQ(changedPixels(), 0);
}

} // namespace
} // namespace host::vectorgraphics
