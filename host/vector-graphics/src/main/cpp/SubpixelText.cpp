#include "host/vectorgraphics/SubpixelText.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace host::vectorgraphics {
namespace {

constexpr int SUBPIXELS = 3;
constexpr int SCRATCH_COLUMNS = SCRATCH_PIXEL_COLUMNS * SUBPIXELS;

// Five taps out of 256. At scale 1 they sum to 316, so a fully covered
// subpixel saturates at full colour; at higher scales they sum to 256.
constexpr int FILTER_SCALE_ONE[5] = {32, 76, 100, 76, 32};
constexpr int FILTER_SCALED[5] = {32, 56, 80, 56, 32};

// The thread's coverage scratch and a context on it, made on first use and
// destroyed when the thread ends (context first, then surface).
class TextScratch {
public:
    TextScratch() = default;
    TextScratch(const TextScratch&) = delete;
    TextScratch& operator=(const TextScratch&) = delete;
    ~TextScratch()
    {
        if (mContext != nullptr) {
            cairo_destroy(mContext);
        }
        if (mSurface != nullptr) {
            cairo_surface_destroy(mSurface);
        }
    }

    cairo_t* context()
    {
        if (mContext == nullptr) {
            mSurface = cairo_image_surface_create(CAIRO_FORMAT_A8, SCRATCH_COLUMNS, SCRATCH_ROWS);
            mContext = cairo_create(mSurface);
        }
        return mContext;
    }
    cairo_surface_t* surface() const { return mSurface; }

private:
    cairo_surface_t* mSurface = nullptr;
    cairo_t* mContext = nullptr;
};

thread_local TextScratch scratch;

int clampInt(int value, int low, int high) { return std::min(std::max(value, low), high); }

void showPlainText(cairo_t* cr, const char* utf8, double x, double y, const TextColour& colour)
{
    cairo_set_source_rgba(cr, colour.red, colour.green, colour.blue, colour.alpha);
    cairo_move_to(cr, x, y);
    cairo_show_text(cr, utf8);
}

} // namespace

void drawSubpixelText(cairo_t* cr, const char* utf8, double x, double y, const TextColour& colour, int scale)
{
    // A scale below 1 would put the thread's scratch context into a lasting
    // error state (a singular matrix) and break every later text of the thread.
    if (scale < 1) {
        return;
    }
    cairo_scaled_font_t* font = cairo_get_scaled_font(cr);
    if (font == nullptr || cairo_scaled_font_status(font) != CAIRO_STATUS_SUCCESS) {
        showPlainText(cr, utf8, x, y, colour);
        return;
    }

    // Render the coverage at three subpixels per pixel.
    cairo_t* scratchContext = scratch.context();
    cairo_save(scratchContext);
    cairo_scale(scratchContext, SUBPIXELS * scale, scale);
    cairo_set_operator(scratchContext, CAIRO_OPERATOR_SOURCE);
    cairo_set_scaled_font(scratchContext, font);

    cairo_text_extents_t textExtents;
    cairo_font_extents_t fontExtents;
    cairo_scaled_font_text_extents(font, utf8, &textExtents);
    cairo_scaled_font_extents(font, &fontExtents);
    const double right = textExtents.x_bearing + textExtents.width;
    const double ascent = fontExtents.ascent;
    const int columns = std::min(static_cast<int>(std::ceil(right)) + 1, SCRATCH_PIXEL_COLUMNS);
    const int rows = std::min(static_cast<int>(std::ceil(ascent + fontExtents.descent)), SCRATCH_ROWS);
    const double inverse = scale == 1 ? 1.0 : 1.0 / scale;

    // Clears what the blend below reads: up to 3 x scale x columns + 7
    // subpixels of each row (in user units, where one unit is 3 x scale
    // subpixels), ending on a whole subpixel so that no edge is half cleared.
    cairo_set_source_rgba(scratchContext, 0, 0, 0, 0);
    cairo_rectangle(scratchContext, 0, 0, columns + 3.0 / scale, rows);
    cairo_fill(scratchContext);
    cairo_set_source_rgba(scratchContext, 1, 1, 1, 1);
    cairo_move_to(scratchContext, 2 * inverse, ascent);
    cairo_show_text(scratchContext, utf8);
    cairo_restore(scratchContext);

    cairo_surface_t* scratchSurface = scratch.surface();
    cairo_surface_flush(scratchSurface);
    const uint8_t* coverage = cairo_image_surface_get_data(scratchSurface);
    const int scratchStride = cairo_image_surface_get_stride(scratchSurface);

    // The target, in device pixels minus the context's translation.
    cairo_surface_t* target = cairo_get_target(cr);
    cairo_surface_flush(target);
    int targetWidth = cairo_image_surface_get_width(target);
    int targetHeight = cairo_image_surface_get_height(target);
    const cairo_format_t format = cairo_image_surface_get_format(target);
    uint8_t* pixels = cairo_image_surface_get_data(target);
    // The blend writes 32-bit pixels: any other target (not an image surface,
    // or an image of narrower pixels) counts as empty instead of being overrun.
    if (pixels == nullptr || coverage == nullptr || (format != CAIRO_FORMAT_ARGB32 && format != CAIRO_FORMAT_RGB24)) {
        targetWidth = 0;
        targetHeight = 0;
    }
    const int targetStride = cairo_image_surface_get_stride(target);
    double clipX1, clipY1, clipX2, clipY2;
    cairo_clip_extents(cr, &clipX1, &clipY1, &clipX2, &clipY2);
    cairo_matrix_t matrix;
    cairo_get_matrix(cr, &matrix);

    const int xr = static_cast<int>(x - 1);
    const int startCol = clampInt(xr, static_cast<int>(clipX1), static_cast<int>(clipX2));
    const int endCol = clampInt(columns * scale + xr, static_cast<int>(clipX1), static_cast<int>(clipX2));
    const double dy = y - scale * ascent;
    const int startRow = clampInt(static_cast<int>(dy), static_cast<int>(clipY1), static_cast<int>(clipY2));
    const int endRow = clampInt(static_cast<int>(rows * scale + dy), static_cast<int>(clipY1), static_cast<int>(clipY2));

    const int red8 = clampInt(static_cast<int>(colour.red * 255), 0, 255);
    const int green8 = clampInt(static_cast<int>(colour.green * 255), 0, 255);
    const int blue8 = clampInt(static_cast<int>(colour.blue * 255), 0, 255);
    const int alpha = clampInt(static_cast<int>(colour.alpha * 256), 0, 256);
    const int* filter = scale == 1 ? FILTER_SCALE_ONE : FILTER_SCALED;
    int c[5];
    for (int k = 0; k < 5; ++k) {
        c[k] = filter[k] * alpha;
    }

    for (int row = startRow; row < endRow; ++row) {
        const int py = static_cast<int>(matrix.y0 + row);
        // At scales above 1 the box is taller than the scratch: rows past it
        // hold no coverage and are not drawn.
        const int scratchRow = static_cast<int>(row - dy);
        if (py < 0 || py >= targetHeight || scratchRow < 0 || scratchRow >= SCRATCH_ROWS) {
            continue;
        }
        const uint8_t* coverageRow = coverage + static_cast<std::ptrdiff_t>(scratchRow) * scratchStride;
        uint8_t* targetRow = pixels + static_cast<std::ptrdiff_t>(py) * targetStride;
        // The pixels inside the surface whose taps lie inside the scratch row
        // form one run of columns: trim the row to it, then blend without checks.
        auto drawable = [&](int col) {
            const int px = static_cast<int>(matrix.x0 + col);
            const int first = 1 + SUBPIXELS * (col - xr);
            return px >= 0 && px < targetWidth && first >= 0 && first + 6 < SCRATCH_COLUMNS;
        };
        int fromCol = startCol;
        int toCol = endCol;
        while (fromCol < toCol && !drawable(fromCol)) {
            ++fromCol;
        }
        while (toCol > fromCol && !drawable(toCol - 1)) {
            --toCol;
        }
        for (int col = fromCol; col < toCol; ++col) {
            const uint8_t* s = coverageRow + 1 + SUBPIXELS * (col - xr);
            // Most of a text's box is background: a pixel whose seven taps
            // are all empty would blend to the pixel it is.
            if ((s[0] | s[1] | s[2] | s[3] | s[4] | s[5] | s[6]) == 0) {
                continue;
            }
            const int px = static_cast<int>(matrix.x0 + col);
            const int coverRed = std::min((c[0] * s[0] + c[1] * s[1] + c[2] * s[2] + c[3] * s[3] + c[4] * s[4]) >> 16, 256);
            const int coverGreen = std::min((c[0] * s[1] + c[1] * s[2] + c[2] * s[3] + c[3] * s[4] + c[4] * s[5]) >> 16, 256);
            const int coverBlue = std::min((c[0] * s[2] + c[1] * s[3] + c[2] * s[4] + c[3] * s[5] + c[4] * s[6]) >> 16, 256);
            // Memory order blue, green, red, alpha; alpha is left as it is. A
            // coverage of 0 leaves its byte as it was.
            uint8_t* pixel = targetRow + static_cast<std::ptrdiff_t>(px) * 4;
            pixel[0] = static_cast<uint8_t>((coverBlue * blue8 + pixel[0] * (256 - coverBlue)) >> 8);
            pixel[1] = static_cast<uint8_t>((coverGreen * green8 + pixel[1] * (256 - coverGreen)) >> 8);
            pixel[2] = static_cast<uint8_t>((coverRed * red8 + pixel[2] * (256 - coverRed)) >> 8);
        }
    }
    cairo_surface_mark_dirty(target);
}

} // namespace host::vectorgraphics
