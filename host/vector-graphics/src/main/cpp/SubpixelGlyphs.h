#pragma once

// The glyphs of a sub-pixel text, added onto the thread's 8-bit scratch
// without going through cairo's compositing: each glyph's image is rendered
// once through cairo per scratch font (the text's font at 3 x scale by scale)
// and kept, then added at the position cairo would round the glyph to, which
// gives the coverage cairo's own showing of the text would.
// One thread per store; the store holds a reference on each of its fonts.

#include "host/vectorgraphics/SubpixelText.h"

#include <cairo.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

namespace host::vectorgraphics {

inline constexpr int SUBPIXELS = 3;
inline constexpr int SCRATCH_COLUMNS = SCRATCH_PIXEL_COLUMNS * SUBPIXELS;

// Whether this cairo puts every glyph image on a whole device pixel of the
// surface, the same image wherever the glyph's origin falls between pixels.
// Then the glyphs of a text can be added from images kept per font; later
// cairo releases place glyphs at quarter pixels with images of their own.
inline bool glyphsSitOnWholePixels() { return cairo_version() < CAIRO_VERSION_ENCODE(1, 17, 0); }

// One glyph's coverage as cairo adds it to an 8-bit surface, trimmed to its
// ink: `width` x `height` bytes, rows `stride` apart from `offset` in the
// font's byte store, the first at (dx, dy) from the glyph's origin rounded to
// a whole pixel.
struct GlyphTile {
    int dx = 0;
    int dy = 0;
    int width = 0;
    int height = 0;
    int stride = 0;
    std::size_t offset = 0;
};

// The glyph images of one scratch font (the text's font at 3 x scale by
// scale on the scratch), by glyph index. Holds a reference on the font, so
// its address cannot come back as another font's while the images are kept.
class FontTiles {
public:
    explicit FontTiles(cairo_scaled_font_t* font) : mFont(cairo_scaled_font_reference(font)) {}
    FontTiles(const FontTiles&) = delete;
    FontTiles& operator=(const FontTiles&) = delete;
    ~FontTiles() { cairo_scaled_font_destroy(mFont); }

    cairo_scaled_font_t* font() const { return mFont; }
    const GlyphTile* find(unsigned long index) const
    {
        const auto found = mTiles.find(index);
        return found == mTiles.end() ? nullptr : &found->second;
    }
    const uint8_t* bytes(const GlyphTile& tile) const { return mBytes.data() + tile.offset; }
    // Keeps the ink of an 8-bit image holding one glyph with its origin at
    // (originX, originY). A font that has gathered too many images starts over.
    const GlyphTile& add(unsigned long index, const uint8_t* image, int stride, int width, int height, int originX,
                         int originY);

private:
    static constexpr std::size_t MAX_BYTES = 4u << 20;
    cairo_scaled_font_t* mFont;
    std::unordered_map<unsigned long, GlyphTile> mTiles;
    std::vector<uint8_t> mBytes;
};


// Where glyphs were added on the scratch: boxes of subpixel columns [left,
// right) by rows [top, bottom). Only pixels whose taps meet one can change.
// Once cairo has drawn a text itself, the whole scratch counts.
class InkBoxes {
public:
    struct Box {
        int left, right, top, bottom;
    };
    void clear()
    {
        mBoxes.clear();
        mEverywhere = false;
    }
    void everywhere()
    {
        mBoxes.clear();
        mEverywhere = true;
    }
    void add(const Box& box) { mBoxes.push_back(box); }
    // Orders the boxes by their left edges; done before reading spans.
    void sort()
    {
        std::sort(mBoxes.begin(), mBoxes.end(), [](const Box& a, const Box& b) { return a.left < b.left; });
    }
    // Calls run(from, to) for the spans of columns of a row that boxes cover,
    // left to right, joining spans fewer than `join` columns apart.
    template <class Run>
    void spans(int row, int join, Run&& run) const
    {
        if (mEverywhere) {
            run(0, SCRATCH_COLUMNS);
            return;
        }
        bool open = false;
        int from = 0;
        int to = 0;
        for (const Box& box : mBoxes) {
            if (row < box.top || row >= box.bottom) {
                continue;
            }
            if (open && box.left < to + join) {
                to = std::max(to, box.right);
                continue;
            }
            if (open) {
                run(from, to);
            }
            open = true;
            from = box.left;
            to = box.right;
        }
        if (open) {
            run(from, to);
        }
    }

private:
    std::vector<Box> mBoxes;
    bool mEverywhere = false;
};

// Adds the glyphs of `utf8` onto the scratch (bytes `stride` apart per row) as
// cairo_show_text from the scratch context's current point would: the same
// glyphs and positions from `tiles`' scratch font, taken to device pixels by
// the same transform and rounded to whole pixels. `ink` learns where they
// went. Answers false where a glyph image cannot be had (some
// glyphs may have been added); the caller then shows the text through cairo.
bool addGlyphs(cairo_t* scratchContext, uint8_t* scratchBytes, int stride, FontTiles& tiles, cairo_scaled_font_t* font,
               int scale, const char* utf8, InkBoxes& ink);

} // namespace host::vectorgraphics
