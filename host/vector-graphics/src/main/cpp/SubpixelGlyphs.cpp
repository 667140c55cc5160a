/*
 * Adds a text's glyphs to an 8-bit coverage buffer from cached images instead of having cairo
 * composite them. addGlyphs turns the text into positioned glyphs and looks each one up in the
 * FontTiles store; on a miss, renderTile draws it through cairo on a small surface and
 * FontTiles::add keeps the trimmed ink. addTile then adds that image at the glyph's rounded device
 * position and records the box it touched in the InkBoxes. The scratch context must already carry
 * the text's transform and current point, since the positions are derived from them.
 */
#include "SubpixelGlyphs.h"

#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace host::vectorgraphics {

const GlyphTile& FontTiles::add(unsigned long index, const uint8_t* image, int stride, int width, int height,
                                int originX, int originY)
{
    // The bounds start inverted, so a glyph without ink leaves left >= right. It is still stored,
    // as a tile of width 0, so that later lookups find it and do not render it again.
    int left = width;
    int right = 0;
    int top = height;
    int bottom = 0;
    for (int row = 0; row < height; ++row) {
        const uint8_t* line = image + static_cast<std::ptrdiff_t>(row) * stride;
        for (int col = 0; col < width; ++col) {
            if (line[col] != 0) {
                left = std::min(left, col);
                right = std::max(right, col + 1);
                top = std::min(top, row);
                bottom = std::max(bottom, row + 1);
            }
        }
    }
    // Tiles hold offsets into mBytes, so both are emptied together. The test comes before the new
    // image is appended, so the store can end up past MAX_BYTES by one image.
    if (mBytes.size() > MAX_BYTES) {
        mTiles.clear();
        mBytes.clear();
    }
    GlyphTile tile;
    if (left < right) {
        // Rows are kept in whole 16-byte lanes, the rest zero, so that
        // adding a row takes whole lanes.
        const int tileStride = (right - left + 15) & ~15;
        // With the origin at column 8 and ink in columns 9 to 13, left is 9 and right is 14: dx is
        // 1, the width 5 and the stride 16.
        tile = {left - originX, top - originY, right - left, bottom - top, tileStride, mBytes.size()};
        mBytes.resize(mBytes.size() + static_cast<std::size_t>(tileStride) * (bottom - top));
        for (int row = top; row < bottom; ++row) {
            const uint8_t* line = image + static_cast<std::ptrdiff_t>(row) * stride;
            std::copy(line + left, line + right, mBytes.begin() + static_cast<std::ptrdiff_t>(tile.offset) +
                                                     static_cast<std::ptrdiff_t>(row - top) * tileStride);
        }
    }
    // The reference survives the insertion of other glyphs, as unordered_map does not move its
    // elements, but not an add that empties the store.
    return mTiles.insert_or_assign(index, tile).first->second;
}

namespace {

// Renders one glyph of the text's font at `scale` the way cairo adds it to
// the scratch: on an 8-bit surface of its own under the scratch's transform,
// with a margin that must stay empty (else it is rendered again with a wider
// one). Answers null where cairo fails or picks another scratch font.
const GlyphTile* renderTile(FontTiles& tiles, cairo_scaled_font_t* font, int scale, unsigned long index)
{
    cairo_scaled_font_t* scratchFont = tiles.font();
    cairo_glyph_t glyph = {index, 0, 0};
    cairo_text_extents_t ink;
    cairo_scaled_font_glyph_extents(scratchFont, &glyph, 1, &ink);
    const double unitX = SUBPIXELS * scale;
    const double unitY = scale;
    // A glyph larger than any scratch is left to cairo.
    const double reach = std::max({std::abs(ink.x_bearing), std::abs(ink.y_bearing), ink.width, ink.height});
    // unitX, the larger factor, is applied to the vertical extents too, so this one test bounds
    // both sides of the surfaces created below.
    if (!(reach * unitX < SCRATCH_COLUMNS)) {
        return nullptr;
    }
    for (int margin = 8; margin <= 512; margin *= 4) {
        // Ink left of the origin widens the space before it: at scale 1 an x_bearing of -0.5 is
        // 1.5 columns, rounded up to 2, so a margin of 8 puts the origin at column 10.
        const int originX = margin + static_cast<int>(std::ceil(std::max(0.0, -ink.x_bearing * unitX)));
        const int originY = margin + static_cast<int>(std::ceil(std::max(0.0, -ink.y_bearing * unitY)));
        const int width =
            originX + margin + static_cast<int>(std::ceil(std::max(0.0, (ink.x_bearing + ink.width) * unitX)));
        const int height =
            originY + margin + static_cast<int>(std::ceil(std::max(0.0, (ink.y_bearing + ink.height) * unitY)));
        cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_A8, width, height);
        cairo_t* cr = cairo_create(surface);
        cairo_scale(cr, unitX, unitY);
        cairo_set_scaled_font(cr, font);
        // Tiles are filed under scratchFont, so an image drawn with any other scaled font must not
        // enter the store.
        bool usable = cairo_get_scaled_font(cr) == scratchFont;
        if (usable) {
            cairo_set_source_rgba(cr, 1, 1, 1, 1);
            cairo_set_operator(cr, CAIRO_OPERATOR_ADD);
            // Dividing by the scale takes the origin back to user space, so that it lands on the
            // whole pixel from which add measures dx and dy.
            glyph.x = originX / unitX;
            glyph.y = originY / unitY;
            cairo_show_glyphs(cr, &glyph, 1);
            cairo_surface_flush(surface);
            usable = cairo_status(cr) == CAIRO_STATUS_SUCCESS;
        }
        const uint8_t* image = cairo_image_surface_get_data(surface);
        const int stride = cairo_image_surface_get_stride(surface);
        bool fits = true;
        if (usable && image != nullptr) {
            for (int row = 0; row < height && fits; ++row) {
                const uint8_t* line = image + static_cast<std::ptrdiff_t>(row) * stride;
                const bool edgeRow = row == 0 || row == height - 1;
                fits = line[0] == 0 && line[width - 1] == 0 &&
                       (!edgeRow || std::all_of(line, line + width, [](uint8_t b) { return b == 0; }));
            }
        }
        const GlyphTile* tile = nullptr;
        if (usable && image != nullptr && fits) {
            tile = &tiles.add(index, image, stride, width, height, originX, originY);
        }
        cairo_destroy(cr);
        cairo_surface_destroy(surface);
        // Only ink touching the border leads to another round, with margins of 8, 32, 128 and 512;
        // a cairo failure or a different font ends the search at once with null.
        if (!usable || image == nullptr || tile != nullptr) {
            return tile;
        }
    }
    return nullptr;
}

// Adds a glyph's coverage onto the scratch at (x, y), saturating at 255 as
// cairo's adding does, cut at the scratch's edges.
void addTile(uint8_t* scratchBytes, int stride, const GlyphTile& tile, const uint8_t* bytes, int x, int y,
             InkBoxes& ink)
{
    const int left = x + tile.dx;
    const int top = y + tile.dy;
    const int fromCol = std::max(left, 0);
    const int toCol = std::min(left + tile.width, SCRATCH_COLUMNS);
    const int fromRow = std::max(top, 0);
    const int toRow = std::min(top + tile.height, SCRATCH_ROWS);
    const int count = toCol - fromCol;
    if (count > 0 && fromRow < toRow) {
        ink.add({fromCol, toCol, fromRow, toRow});
    }
    // Whole lanes may run past the glyph's width (adding zeros) but not past
    // the scratch row or the tile row.
    const int lanes = std::min(toCol, SCRATCH_COLUMNS - 15) - fromCol;
    // A tile 5 wide with stride 16 that is not cut gives 1, so one lane covers the row. Cut by two
    // columns at the left it gives -1, and the remaining 3 columns are added one by one.
    const int tileLanes = left + tile.stride - 15 - fromCol;
    for (int row = fromRow; row < toRow && count > 0; ++row) {
        const uint8_t* source = bytes + static_cast<std::ptrdiff_t>(row - top) * tile.stride + (fromCol - left);
        uint8_t* target = scratchBytes + static_cast<std::ptrdiff_t>(row) * stride + fromCol;
        int n = 0;
        for (; n < lanes && n < tileLanes; n += 16) {
            const __m128i sum = _mm_adds_epu8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(target + n)),
                                              _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + n)));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(target + n), sum);
        }
        // The sum is made in int, so 200 + 100 is held at 255 instead of wrapping to 44.
        for (; n < count; ++n) {
            target[n] = static_cast<uint8_t>(std::min(target[n] + source[n], 255));
        }
    }
}

} // namespace

bool addGlyphs(cairo_t* scratchContext, uint8_t* scratchBytes, int stride, FontTiles& tiles, cairo_scaled_font_t* font,
               int scale, const char* utf8, InkBoxes& ink)
{
    // Cleared before the early return below, so a text that yields no glyphs does not keep the
    // previous text's boxes.
    ink.clear();
    double originX, originY;
    cairo_get_current_point(scratchContext, &originX, &originY);
    cairo_glyph_t stackGlyphs[256];
    cairo_glyph_t* glyphs = stackGlyphs;
    // Goes in as the array's capacity and comes back as the number of glyphs; for a longer text
    // cairo points glyphs at an array of its own, which is freed at the end.
    int count = 256;
    if (cairo_scaled_font_text_to_glyphs(tiles.font(), originX, originY, utf8, -1, &glyphs, &count, nullptr, nullptr,
                                         nullptr) != CAIRO_STATUS_SUCCESS) {
        return true; // cairo would draw nothing either
    }
    cairo_matrix_t fontMatrix;
    cairo_scaled_font_get_font_matrix(tiles.font(), &fontMatrix);
    cairo_matrix_t toDevice;
    cairo_matrix_init_translate(&toDevice, fontMatrix.x0, fontMatrix.y0);
    cairo_matrix_t ctm;
    cairo_get_matrix(scratchContext, &ctm);
    // The first operand applies first: the font matrix's offset is added in user space, then the
    // context's transform leads to device pixels.
    cairo_matrix_multiply(&toDevice, &toDevice, &ctm);
    bool complete = true;
    for (int i = 0; i < count && complete; ++i) {
        const GlyphTile* tile = tiles.find(glyphs[i].index);
        if (tile == nullptr) {
            tile = renderTile(tiles, font, scale, glyphs[i].index);
        }
        if (tile == nullptr) {
            complete = false;
            break;
        }
        double deviceX = glyphs[i].x;
        double deviceY = glyphs[i].y;
        cairo_matrix_transform_point(&toDevice, &deviceX, &deviceY);
        // Glyph images sit at the origin rounded half up to a whole pixel.
        if (tile->width > 0 && std::abs(deviceX) < 1e6 && std::abs(deviceY) < 1e6) {
            // The bytes are looked up for each glyph because rendering a missing one can
            // reallocate the store. A device x of 10.5 goes to column 11, and -0.5 to column 0.
            addTile(scratchBytes, stride, *tile, tiles.bytes(*tile), static_cast<int>(std::floor(deviceX + 0.5)),
                    static_cast<int>(std::floor(deviceY + 0.5)), ink);
        }
    }
    if (glyphs != stackGlyphs) {
        cairo_glyph_free(glyphs);
    }
    return complete;
}

} // namespace host::vectorgraphics
