/*
 * Checks drawSubpixelText by inspecting the pixels of image surfaces over test memory. The fixture
 * fills that memory with one background value, so drawing shows up as changed pixels, which most
 * tests count or compare. The broadest test instead draws a list of cases twice, once through a
 * slow reference and once through the real function, and wants identical pixels. Its cases run in
 * order on one thread, because what the function keeps between calls is part of the test. Every
 * test calls make() first, and the DejaVu fonts must be installed at the paths used here.
 */
#include "host/vectorgraphics/SubpixelText.h"

#include "host/fontloader/FontLoader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace host::vectorgraphics {
namespace {

constexpr uint32_t BACKGROUND = 0x5A204060; // alpha byte 0x5A must survive

// An ARGB32 surface over test memory with a context using DejaVu Sans.
class SubpixelTextTest : public ::testing::Test {
protected:
    // Call it once per test: TearDown releases only the objects held last. It uses fatal
    // assertions, which leave this function but not the calling test.
    void make(int width, int height, double fontSize, cairo_format_t format = CAIRO_FORMAT_ARGB32)
    {
        static std::once_flag once;
        std::call_once(once, [] { ASSERT_TRUE(fontloader::init()); });
        mWidth = width;
        mHeight = height;
        // The surface points into this vector, so it must be filled before the surface is made and
        // not resized while that exists. Four bytes are set aside per pixel whatever the format.
        mPixels.assign(static_cast<std::size_t>(width) * height, BACKGROUND);
        mSurface = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(mPixels.data()), format, width,
                                                       height, width * 4);
        mContext = cairo_create(mSurface);
        mFace = fontloader::loadFromPath("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
        ASSERT_NE(mFace, nullptr);
        // The context takes its own reference; the one in mFace is kept until TearDown.
        cairo_set_font_face(mContext, mFace);
        cairo_set_font_size(mContext, fontSize);
    }
    void TearDown() override
    {
        // Cairo accepts null in all three calls, so this also works after make() stopped at a
        // missing font. The pixels are a member and so outlive the surface.
        cairo_destroy(mContext);
        cairo_surface_destroy(mSurface);
        cairo_font_face_destroy(mFace);
    }
    uint32_t pixel(int x, int y) const { return mPixels[static_cast<std::size_t>(y) * mWidth + x]; }
    int changedPixels() const
    {
        int changed = 0;
        for (uint32_t p : mPixels) {
            // Compares the whole 32-bit value, so a changed alpha byte counts as well as a changed
            // colour.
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
        // The fatal form stops at the first bad pixel and avoids thousands of repeated failures.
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
        // Keeps the clip of one case from reaching the next. The pixels are not reset, though, so
        // after one case has drawn, the later ones fail too and the first failure is the telling
        // one.
        cairo_save(mContext);
        if (c.clipAway) {
            // The clip begins at x 150, well to the right of the short word drawn from x 5.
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
    // The channels are the colour times 255: 0.8 gives 204, 0.4 gives 102 and 0.2 gives 51. The
    // alpha byte stays that of the background.
    const uint32_t colour = (BACKGROUND & 0xFF000000u) | (204u << 16) | (102u << 8) | 51u;
    // The pixel lies 5 to the right of the origin and 10 above the baseline, inside the block
    // glyph and away from its edges. Coverage 255 gives 316 × 256 × 255 >> 16 = 314, which is
    // capped at 256, so nothing of the background remains.
    EXPECT_EQ(pixel(15, 20), colour);
}

// At scale 2 a 150-unit font's box is taller than the scratch: rows past the
// scratch are not drawn (and never read: AddressSanitizer checks the reading).
TEST_F(SubpixelTextTest, TallTextAtScaleTwoStaysInsideTheScratch)
{
    make(400, 600, 150);
    cairo_font_extents_t extents;
    cairo_font_extents(mContext, &extents);
    // Extents are in font units, hence the factor 2 for the scale. The extra 40 rows leave room in
    // which an overrun would show.
    ASSERT_GT(2 * (extents.ascent + extents.descent), SCRATCH_ROWS + 40) << "the box must overrun the scratch";
    const double y = 2 * extents.ascent + 10;
    drawSubpixelText(mContext, "\xe2\x96\x88", 10, y, {1, 1, 1, 1}, 2);

    // The top of the text box lies at y 10, so the 256 scratch rows end before row 266.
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
    // Guards against passing because nothing was drawn at all.
    EXPECT_GT(drawnInside, 1000);
}

// The text drawing written out plainly, one pixel at a time: cairo shows the
// text with the source operator onto a scratch of its own, and every pixel
// takes the filter weights times alpha, shifted by 16. drawSubpixelText must
// give the same pixels whatever way it gets there.
void referenceSubpixelText(cairo_t* cr, const char* utf8, double x, double y, const TextColour& colour, int scale)
{
    constexpr int columnsOfScratch = SCRATCH_PIXEL_COLUMNS * 3;
    // Made once and kept for the whole run, so each call first clears the area it is about to use.
    static cairo_surface_t* const scratchSurface =
        cairo_image_surface_create(CAIRO_FORMAT_A8, columnsOfScratch, SCRATCH_ROWS);
    static cairo_t* const scratch = cairo_create(scratchSurface);
    // Borrowed from the context, so it is not destroyed here.
    cairo_scaled_font_t* font = cairo_get_scaled_font(cr);
    cairo_save(scratch);
    // One font unit becomes 3 × scale scratch columns and scale rows.
    cairo_scale(scratch, 3 * scale, scale);
    cairo_set_operator(scratch, CAIRO_OPERATOR_SOURCE);
    cairo_set_scaled_font(scratch, font);
    cairo_text_extents_t text;
    cairo_font_extents_t fontExtents;
    cairo_scaled_font_text_extents(font, utf8, &text);
    cairo_scaled_font_extents(font, &fontExtents);
    const double a = fontExtents.ascent;
    const int columns = std::min(static_cast<int>(std::ceil(text.x_bearing + text.width)) + 1, SCRATCH_PIXEL_COLUMNS);
    const int rows = std::min(static_cast<int>(std::ceil(a + fontExtents.descent)), SCRATCH_ROWS);
    const double inv = scale == 1 ? 1.0 : 1.0 / scale;
    cairo_set_source_rgba(scratch, 0, 0, 0, 0);
    // With the source operator, transparent black erases what the previous text left; the default
    // operator would leave it in place.
    cairo_rectangle(scratch, 0, 0, inv * 3 + 6 + std::ceil(3 * (text.x_bearing + text.width)) + 3, rows);
    cairo_fill(scratch);
    cairo_set_source_rgba(scratch, 1, 1, 1, 1);
    // The offset is 2 pixels, or 6 scratch columns, at any scale: 2 / scale units times 3 × scale
    // columns. It gives the filter room to the left of the first glyph.
    cairo_move_to(scratch, 2 * inv, a);
    cairo_show_text(scratch, utf8);
    cairo_restore(scratch);
    // Cairo wants a flush before its pixels are read directly, and the same goes for the target
    // below.
    cairo_surface_flush(scratchSurface);
    const uint8_t* coverage = cairo_image_surface_get_data(scratchSurface);
    const int stride = cairo_image_surface_get_stride(scratchSurface);

    cairo_surface_t* target = cairo_get_target(cr);
    cairo_surface_flush(target);
    const int width = cairo_image_surface_get_width(target);
    const int height = cairo_image_surface_get_height(target);
    uint8_t* pixels = cairo_image_surface_get_data(target);
    const int targetStride = cairo_image_surface_get_stride(target);
    double cx1, cy1, cx2, cy2;
    cairo_clip_extents(cr, &cx1, &cy1, &cx2, &cy2);
    cairo_matrix_t m;
    cairo_get_matrix(cr, &m);
    auto clamp = [](int v, int low, int high) { return std::min(std::max(v, low), high); };
    // The cast cuts towards zero, so x 5 and x 5.33 both give 4 and land on the same columns. At x
    // 0.7 the result is 0 and not -1, which floor would give.
    const int xr = static_cast<int>(x - 1);
    const int startCol = clamp(xr, static_cast<int>(cx1), static_cast<int>(cx2));
    // Start and end are clamped to the same clip. For text wholly outside it they become equal,
    // and the loop does not run.
    const int endCol = clamp(columns * scale + xr, static_cast<int>(cx1), static_cast<int>(cx2));
    const double dy = y - scale * a;
    const int startRow = clamp(static_cast<int>(dy), static_cast<int>(cy1), static_cast<int>(cy2));
    const int endRow = clamp(static_cast<int>(rows * scale + dy), static_cast<int>(cy1), static_cast<int>(cy2));
    const int r8 = clamp(static_cast<int>(colour.red * 255), 0, 255);
    const int g8 = clamp(static_cast<int>(colour.green * 255), 0, 255);
    const int b8 = clamp(static_cast<int>(colour.blue * 255), 0, 255);
    // Alpha runs to 256 and not 255, so that full opacity is an exact factor of one after the
    // shifts.
    const int alpha = clamp(static_cast<int>(colour.alpha * 256), 0, 256);
    const int scaleOne[5] = {32, 76, 100, 76, 32};
    // These weights sum to 256. Full coverage then gives 256 × 256 × 255 >> 16 = 255, just short
    // of the cap of 256, so a trace of the background remains above scale 1.
    const int scaled[5] = {32, 56, 80, 56, 32};
    int c[5];
    for (int k = 0; k < 5; ++k) {
        c[k] = (scale == 1 ? scaleOne : scaled)[k] * alpha;
    }
    for (int row = startRow; row < endRow; ++row) {
        for (int col = startCol; col < endCol; ++col) {
            // The loops run in user space; the matrix's translation is added here to reach the
            // device pixel.
            const int px = static_cast<int>(m.x0 + col);
            const int py = static_cast<int>(m.y0 + row);
            // Also cut towards zero. With dy at 10.25, rows 10 and 11 both read scratch row 0 and
            // row 12 reads row 1; the real drawing has to agree.
            const int scratchRow = static_cast<int>(row - dy);
            // For x 5, xr is 4 and column 5 starts at 4. Red then reads columns 4 to 8, centred on
            // 6 where the text begins, with green centred on 7 and blue on 8.
            const int first = 1 + 3 * (col - xr);
            // The furthest byte read is first + 6: channel 2 plus tap 4.
            if (px < 0 || px >= width || py < 0 || py >= height || scratchRow < 0 || scratchRow >= SCRATCH_ROWS ||
                first < 0 || first + 6 >= columnsOfScratch) {
                continue;
            }
            const uint8_t* s = coverage + scratchRow * stride + first;
            int cover[3];
            for (int channel = 0; channel < 3; ++channel) {
                int sum = 0;
                for (int k = 0; k < 5; ++k) {
                    sum += c[k] * s[channel + k];
                }
                cover[channel] = std::min(sum >> 16, 256);
            }
            // Zero coverage would blend back to the same value, so the skip changes no pixel.
            if (cover[0] == 0 && cover[1] == 0 && cover[2] == 0) {
                continue;
            }
            uint8_t* pixel = pixels + py * targetStride + px * 4;
            // Bytes 2, 1 and 0 are red, green and blue of a little-endian pixel. Byte 3, the
            // alpha, is never written.
            pixel[2] = static_cast<uint8_t>((cover[0] * r8 + pixel[2] * (256 - cover[0])) >> 8);
            pixel[1] = static_cast<uint8_t>((cover[1] * g8 + pixel[1] * (256 - cover[1])) >> 8);
            pixel[0] = static_cast<uint8_t>((cover[2] * b8 + pixel[0] * (256 - cover[2])) >> 8);
        }
    }
    // Tells cairo that the pixels changed behind its back.
    cairo_surface_mark_dirty(target);
}

// Two targets over a background of varied pixels, drawn alike.
struct TwinTargets {
    TwinTargets(int width, int height) : width(width), height(height)
    {
        for (int i = 0; i < 2; ++i) {
            // Sized before the surface is made over it, since a later resize could move the
            // memory.
            pixels[i].resize(static_cast<std::size_t>(width) * height);
            for (int y = 0; y < height; ++y) {
                for (int x = 0; x < width; ++x) {
                    const uint32_t v = static_cast<uint32_t>(x * 7 + y * 13);
                    // Each channel varies differently, so an error in one shows. At (1, 1), v is
                    // 20, which gives red 20, green 60 and blue 235.
                    pixels[i][static_cast<std::size_t>(y) * width + x] =
                        0x5A000000u | (v & 0xFF) << 16 | ((v * 3) & 0xFF) << 8 | ((255 - v) & 0xFF);
                }
            }
            surfaces[i] = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(pixels[i].data()),
                                                              CAIRO_FORMAT_ARGB32, width, height, width * 4);
            contexts[i] = cairo_create(surfaces[i]);
        }
    }
    ~TwinTargets()
    {
        // The pixel vectors are destroyed after this body, so the surfaces never outlive their
        // memory.
        for (int i = 0; i < 2; ++i) {
            cairo_destroy(contexts[i]);
            cairo_surface_destroy(surfaces[i]);
        }
    }
    int differing() const
    {
        int count = 0;
        for (std::size_t i = 0; i < pixels[0].size(); ++i) {
            count += pixels[0][i] != pixels[1][i];
        }
        return count;
    }
    int width, height;
    std::vector<uint32_t> pixels[2];
    cairo_surface_t* surfaces[2];
    cairo_t* contexts[2];
};

// One after another on one thread, so that whatever the drawing keeps from a
// text (a font, a size, a glyph at one offset) must not leak into the next.
TEST_F(SubpixelTextTest, GivesThePixelsOfThePlainDrawing)
{
    // Needed only for the font loader and mFace; the small surface itself is not drawn on.
    make(8, 8, 13);
    struct Case {
        const char* what;
        double size;
        const char* text;
        double x, y;
        TextColour colour;
        int scale;
        cairo_antialias_t antialias;
        double translateX, translateY;
        double clip[4]; // x, y, width, height; width 0: no clip
        bool bold = false;
    };
    const char* const words = "Hamburgefonstiv 0123";
    std::vector<Case> cases = {
        {"scale 1", 13, words, 5, 25, {0.1, 0.2, 0.3, 1}, 1, CAIRO_ANTIALIAS_DEFAULT, 0, 0, {}},
        {"same text a third of a pixel on", 13, words, 5.33, 25, {0.1, 0.2, 0.3, 1}, 1, CAIRO_ANTIALIAS_DEFAULT, 0, 0,
         {}},
        {"same text two thirds on, half down", 13, words, 5.67, 25.5, {0.1, 0.2, 0.3, 1}, 1, CAIRO_ANTIALIAS_DEFAULT, 0,
         0, {}},
        {"another size", 20, words, 5, 30, {1, 1, 1, 1}, 1, CAIRO_ANTIALIAS_DEFAULT, 0, 0, {}},
        {"the first size again", 13, words, 5, 25, {1, 0.5, 0, 0.5}, 1, CAIRO_ANTIALIAS_DEFAULT, 0, 0, {}},
        {"a fractional size", 9.5, words, 3.2, 14.7, {0, 0, 0, 0.37}, 1, CAIRO_ANTIALIAS_DEFAULT, 0, 0, {}},
        {"scale 2", 13, words, 5, 40, {0.9, 0.1, 0.5, 1}, 2, CAIRO_ANTIALIAS_DEFAULT, 0, 0, {}},
        {"scale 2, another offset", 13, words, 5.5, 40.25, {0.9, 0.1, 0.5, 0.8}, 2, CAIRO_ANTIALIAS_DEFAULT, 0, 0, {}},
        {"scale 3", 11, "Quonta 42", 2, 50, {0, 0, 1, 1}, 3, CAIRO_ANTIALIAS_DEFAULT, 0, 0, {}},
        // Marks stacked on their letters, two blocks side by side.
        {"glyphs that overlap", 16, "e\xcc\x81 o\xcc\x8a\xcc\x8a a\xcc\xb2\xcc\xb2 fi \xe2\x96\x88\xe2\x96\x88", 4, 24,
         {0.2, 0.9, 0.2, 1}, 1, CAIRO_ANTIALIAS_DEFAULT, 0, 0, {}},
        {"no antialiasing", 13, words, 5, 25, {0.3, 0.3, 0.9, 1}, 1, CAIRO_ANTIALIAS_NONE, 0, 0, {}},
        {"subpixel glyphs", 13, words, 5, 25, {0.3, 0.3, 0.9, 1}, 1, CAIRO_ANTIALIAS_SUBPIXEL, 0, 0, {}},
        {"clipped to a box inside the text", 13, words, 5, 25, {1, 1, 1, 1}, 1, CAIRO_ANTIALIAS_DEFAULT, 0, 0,
         {37.5, 15, 41, 7}},
        {"cut by the left edge", 13, words, -20.4, 25, {1, 1, 1, 1}, 1, CAIRO_ANTIALIAS_DEFAULT, 0, 0, {}},
        {"cut by the right and bottom edges", 13, words, 150.6, 62, {1, 1, 1, 1}, 2, CAIRO_ANTIALIAS_DEFAULT, 0, 0,
         {}},
        {"half a pixel of translation at the left edge", 13, words, 0.7, 25, {1, 0, 0, 1}, 1, CAIRO_ANTIALIAS_DEFAULT,
         -0.5, 0, {}},
        {"fractional translation", 13, words, 4, 20, {0, 1, 1, 0.6}, 1, CAIRO_ANTIALIAS_DEFAULT, 10.25, 3.75, {}},
        {"one glyph", 13, "W", 7, 25, {1, 1, 1, 1}, 1, CAIRO_ANTIALIAS_DEFAULT, 0, 0, {}},
        {"nothing to show", 13, "", 7, 25, {1, 1, 1, 1}, 1, CAIRO_ANTIALIAS_DEFAULT, 0, 0, {}},
        {"a mark alone, all of it left of its origin", 60, "\xcc\x81", 60, 60, {1, 1, 1, 1}, 1,
         CAIRO_ANTIALIAS_DEFAULT, 0, 0, {}},
        {"another face at the same size", 13, words, 5, 25, {0.1, 0.2, 0.3, 1}, 1, CAIRO_ANTIALIAS_DEFAULT, 0, 0, {},
         true},
    };
    // More fonts in turn than a thread keeps the glyphs of, then the first again.
    for (int size = 8; size <= 19; ++size) {
        // Twelve sizes in a row, each a separate font to the drawing.
        cases.push_back({"one of many sizes", static_cast<double>(size), "Quonta 0123", 3, 30, {1, 1, 1, 1}, 1,
                         CAIRO_ANTIALIAS_DEFAULT, 0, 0, {}});
    }
    // Returns to size 8 with one more letter and another x, mixing glyphs drawn earlier with a new
    // one.
    cases.push_back({"the first of many sizes again", 8, "Quonta 0123 x", 3.5, 30, {1, 1, 1, 1}, 1,
                     CAIRO_ANTIALIAS_DEFAULT, 0, 0, {}});
    cairo_font_face_t* bold = fontloader::loadFromPath("/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf");
    ASSERT_NE(bold, nullptr);
    for (const Case& c : cases) {
        // Fresh targets for each case, so a difference does not carry over, while what the thread
        // keeps does.
        TwinTargets targets(220, 64);
        for (int i = 0; i < 2; ++i) {
            cairo_t* cr = targets.contexts[i];
            cairo_set_font_face(cr, c.bold ? bold : mFace);
            cairo_set_font_size(cr, c.size);
            cairo_font_options_t* options = cairo_font_options_create();
            cairo_font_options_set_antialias(options, c.antialias);
            cairo_set_font_options(cr, options);
            cairo_font_options_destroy(options);
            // Comes before the clip, so the clip box is given in the translated user space.
            cairo_translate(cr, c.translateX, c.translateY);
            if (c.clip[2] > 0) {
                cairo_rectangle(cr, c.clip[0], c.clip[1], c.clip[2], c.clip[3]);
                cairo_clip(cr);
            }
            // Target 0 takes the reference and target 1 the function under test, with identical
            // settings.
            if (i == 0) {
                referenceSubpixelText(cr, c.text, c.x, c.y, c.colour, c.scale);
            } else {
                drawSubpixelText(cr, c.text, c.x, c.y, c.colour, c.scale);
            }
        }
        // The size is printed because many cases share one label.
        EXPECT_EQ(targets.differing(), 0) << c.what << " " << c.size;
    }
    cairo_font_face_destroy(bold);
}

// The blend writes 32-bit pixels; a narrower image target is left alone.
TEST_F(SubpixelTextTest, LeavesTargetsOfOtherFormatsAlone)
{
    // The rows are still four bytes per pixel apart, so 32-bit writes by mistake would stay in the
    // buffer and be counted.
    make(200, 40, 13, CAIRO_FORMAT_A8);
    drawSubpixelText(mContext, "Hamburgefonstiv", 5, 25, {1, 1, 1, 1}, 1);
    EXPECT_EQ(changedPixels(), 0);
}

} // namespace
} // namespace host::vectorgraphics
