#include "host/vectorgraphics/SubpixelText.h"

#include "SubpixelGlyphs.h"

#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>
#include <vector>

namespace host::vectorgraphics {
namespace {

// Five taps out of 256. At scale 1 they sum to 316, so a fully covered
// subpixel saturates at full colour; at higher scales they sum to 256.
constexpr int FILTER_SCALE_ONE[5] = {32, 76, 100, 76, 32};
constexpr int FILTER_SCALED[5] = {32, 56, 80, 56, 32};

// Every tap is a multiple of 4 and the taps are symmetric: a quarter filter
// over 8-bit coverage sums to at most 79 x 255, which fits a 16-bit lane, and
// (alpha x 4 x sum) >> 16 is exactly (alpha x sum) >> 14.
struct QuarterFilter {
    int16_t outer, inner, centre;
};
constexpr QuarterFilter quarters(const int (&taps)[5])
{
    return {static_cast<int16_t>(taps[0] / 4), static_cast<int16_t>(taps[1] / 4), static_cast<int16_t>(taps[2] / 4)};
}
constexpr bool isQuarterable(const int (&taps)[5])
{
    bool fits = taps[0] == taps[4] && taps[1] == taps[3];
    for (int tap : taps) {
        fits = fits && tap % 4 == 0;
    }
    return fits;
}
static_assert(isQuarterable(FILTER_SCALE_ONE) && isQuarterable(FILTER_SCALED));
constexpr QuarterFilter QUARTERS_SCALE_ONE = quarters(FILTER_SCALE_ONE);
constexpr QuarterFilter QUARTERS_SCALED = quarters(FILTER_SCALED);

// The thread's coverage scratch and a context on it, made on first use and
// destroyed when the thread ends (context first, then surface), with one row
// of filtered coverage for the blend and the glyph images of the last few
// fonts. The context keeps the scale and font of the last text, which the
// next text of the same font and scale reuses.
class TextScratch {
public:
    TextScratch() = default;
    TextScratch(const TextScratch&) = delete;
    TextScratch& operator=(const TextScratch&) = delete;
    ~TextScratch()
    {
        mFonts.clear();
        if (mTextFont != nullptr) {
            cairo_scaled_font_destroy(mTextFont);
        }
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
            mCoverage = std::make_unique<uint16_t[]>(SCRATCH_COLUMNS + 8);
        }
        return mContext;
    }
    cairo_surface_t* surface() const { return mSurface; }
    uint16_t* coverage() const { return mCoverage.get(); }
    InkBoxes& ink() { return mInk; }

    // Sets the context up for text of `font` at `scale` (white, added, scaled
    // by 3 x scale and scale) unless it already is; answers the scratch font.
    cairo_scaled_font_t* useFont(cairo_scaled_font_t* font, int scale)
    {
        cairo_t* cr = context();
        if (font != mTextFont || scale != mScale) {
            cairo_scaled_font_reference(font);
            if (mTextFont != nullptr) {
                cairo_scaled_font_destroy(mTextFont);
            }
            mTextFont = font;
            mScale = scale;
            cairo_identity_matrix(cr);
            cairo_scale(cr, SUBPIXELS * scale, scale);
            cairo_set_scaled_font(cr, font);
            cairo_set_source_rgba(cr, 1, 1, 1, 1);
            cairo_set_operator(cr, CAIRO_OPERATOR_ADD);
        }
        return cairo_get_scaled_font(cr);
    }

    // The glyph images of a scratch font; the fonts used least lately are
    // let go beyond a few.
    FontTiles& tilesOf(cairo_scaled_font_t* scratchFont)
    {
        for (std::size_t i = 0; i < mFonts.size(); ++i) {
            if (mFonts[i]->font() == scratchFont) {
                std::rotate(mFonts.begin(), mFonts.begin() + static_cast<std::ptrdiff_t>(i),
                            mFonts.begin() + static_cast<std::ptrdiff_t>(i) + 1);
                return *mFonts.front();
            }
        }
        if (mFonts.size() == MAX_FONTS) {
            mFonts.pop_back();
        }
        mFonts.insert(mFonts.begin(), std::make_unique<FontTiles>(scratchFont));
        return *mFonts.front();
    }

private:
    static constexpr std::size_t MAX_FONTS = 8;
    cairo_surface_t* mSurface = nullptr;
    cairo_t* mContext = nullptr;
    std::unique_ptr<uint16_t[]> mCoverage;
    InkBoxes mInk;
    cairo_scaled_font_t* mTextFont = nullptr;
    int mScale = 0;
    std::vector<std::unique_ptr<FontTiles>> mFonts;
};

thread_local TextScratch scratch;

int clampInt(int value, int low, int high) { return std::min(std::max(value, low), high); }

int floorDivide(int value, int divisor) { return value >= 0 ? value / divisor : -((-value + divisor - 1) / divisor); }

void showPlainText(cairo_t* cr, const char* utf8, double x, double y, const TextColour& colour)
{
    cairo_set_source_rgba(cr, colour.red, colour.green, colour.blue, colour.alpha);
    cairo_move_to(cr, x, y);
    cairo_show_text(cr, utf8);
}

int coverageAt(const uint8_t* s, const QuarterFilter& q, int alpha)
{
    const int sum = q.outer * (s[0] + s[4]) + q.inner * (s[1] + s[3]) + q.centre * s[2];
    return std::min((alpha * sum) >> 14, 256);
}

// coverage[n] = the filtered coverage of the subpixel first + n of the scratch
// row, for n in [0, count), capped at 256. Eight subpixels at a time, which
// may fill up to 7 entries past count; the 16-byte loads stay inside the row
// and what lies past it is done one by one. Opaque text (alpha 256) needs no
// multiplication: (256 x sum) >> 14 is sum >> 6.
template <bool opaque>
void filterRowAs(const uint8_t* row, int first, int count, const QuarterFilter& q, int alpha, uint16_t* coverage)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i outer = _mm_set1_epi16(q.outer);
    const __m128i inner = _mm_set1_epi16(q.inner);
    const __m128i centre = _mm_set1_epi16(q.centre);
    const __m128i alphas = _mm_set1_epi16(static_cast<int16_t>(alpha));
    const __m128i cap = _mm_set1_epi16(256);
    int n = 0;
    for (; n < count && first + n + 16 <= SCRATCH_COLUMNS; n += 8) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + first + n));
        // Most of a text's box is background.
        if (_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, zero)) == 0xFFFF) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(coverage + n), zero);
            continue;
        }
        const __m128i s0 = _mm_unpacklo_epi8(bytes, zero);
        const __m128i s1 = _mm_unpacklo_epi8(_mm_srli_si128(bytes, 1), zero);
        const __m128i s2 = _mm_unpacklo_epi8(_mm_srli_si128(bytes, 2), zero);
        const __m128i s3 = _mm_unpacklo_epi8(_mm_srli_si128(bytes, 3), zero);
        const __m128i s4 = _mm_unpacklo_epi8(_mm_srli_si128(bytes, 4), zero);
        const __m128i sum = _mm_add_epi16(
            _mm_add_epi16(_mm_mullo_epi16(_mm_add_epi16(s0, s4), outer), _mm_mullo_epi16(_mm_add_epi16(s1, s3), inner)),
            _mm_mullo_epi16(s2, centre));
        __m128i scaled;
        if constexpr (opaque) {
            scaled = _mm_srli_epi16(sum, 6);
        } else {
            // (alpha x sum) >> 14 from the product's two 16-bit halves.
            const __m128i low = _mm_mullo_epi16(sum, alphas);
            const __m128i high = _mm_mulhi_epu16(sum, alphas);
            scaled = _mm_or_si128(_mm_slli_epi16(high, 2), _mm_srli_epi16(low, 14));
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(coverage + n), _mm_min_epi16(scaled, cap));
    }
    for (; n < count; ++n) {
        coverage[n] = static_cast<uint16_t>(coverageAt(row + first + n, q, alpha));
    }
}

void filterRow(const uint8_t* row, int first, int count, const QuarterFilter& q, int alpha, uint16_t* coverage)
{
    if (alpha == 256) {
        filterRowAs<true>(row, first, count, q, alpha, coverage);
    } else {
        filterRowAs<false>(row, first, count, q, alpha, coverage);
    }
}

// One pixel's coverage in its memory order (blue, green, red, alpha) from the
// red, green and blue subpixels at c[0..2]; the alpha lane is cleared later.
__m128i pixelCoverage(const uint16_t* c)
{
    return _mm_shufflelo_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(c)), _MM_SHUFFLE(3, 0, 1, 2));
}

// Two pixels as 16-bit lanes, blended toward the colour by their coverage:
// (coverage x colour + pixel x (256 - coverage)) >> 8 never exceeds 16 bits,
// and a lane of coverage 0 (the alpha lanes among them) keeps its byte.
__m128i blendTwo(__m128i pixels, __m128i coverage, __m128i colour)
{
    const __m128i rest = _mm_sub_epi16(_mm_set1_epi16(256), coverage);
    return _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(coverage, colour), _mm_mullo_epi16(pixels, rest)), 8);
}

// Blends `count` consecutive target pixels; pixel p takes its coverage from
// coverage[3p .. 3p + 2], and coverage[3 x count] must be readable.
void blendRun(const uint16_t* coverage, uint8_t* target, int count, __m128i colour)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i colourLanes = _mm_set_epi16(0, -1, -1, -1, 0, -1, -1, -1);
    int p = 0;
    for (; p + 4 <= count; p += 4) {
        const uint16_t* c = coverage + 3 * p;
        // Most of a text's box is background: leave it untouched.
        const __m128i any = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(c)),
                                         _mm_loadl_epi64(reinterpret_cast<const __m128i*>(c + 8)));
        if (_mm_movemask_epi8(_mm_cmpeq_epi16(any, zero)) == 0xFFFF) {
            continue;
        }
        const __m128i c01 = _mm_and_si128(_mm_unpacklo_epi64(pixelCoverage(c), pixelCoverage(c + 3)), colourLanes);
        const __m128i c23 = _mm_and_si128(_mm_unpacklo_epi64(pixelCoverage(c + 6), pixelCoverage(c + 9)), colourLanes);
        uint8_t* out = target + 4 * p;
        const __m128i pixels = _mm_loadu_si128(reinterpret_cast<const __m128i*>(out));
        const __m128i low = blendTwo(_mm_unpacklo_epi8(pixels, zero), c01, colour);
        const __m128i high = blendTwo(_mm_unpackhi_epi8(pixels, zero), c23, colour);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(low, high));
    }
    for (; p < count; ++p) {
        const __m128i c = _mm_and_si128(pixelCoverage(coverage + 3 * p), colourLanes);
        uint8_t* out = target + 4 * p;
        int32_t word;
        std::memcpy(&word, out, 4);
        const __m128i pixel = _mm_unpacklo_epi8(_mm_cvtsi32_si128(word), zero);
        word = _mm_cvtsi128_si32(_mm_packus_epi16(blendTwo(pixel, c, colour), zero));
        std::memcpy(out, &word, 4);
    }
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
    cairo_scaled_font_t* scratchFont = scratch.useFont(font, scale);

    cairo_text_extents_t textExtents;
    cairo_font_extents_t fontExtents;
    cairo_scaled_font_text_extents(font, utf8, &textExtents);
    cairo_scaled_font_extents(font, &fontExtents);
    const double right = textExtents.x_bearing + textExtents.width;
    const double ascent = fontExtents.ascent;
    const int columns = std::min(static_cast<int>(std::ceil(right)) + 1, SCRATCH_PIXEL_COLUMNS);
    const int rows = std::min(static_cast<int>(std::ceil(ascent + fontExtents.descent)), SCRATCH_ROWS);
    const double inverse = scale == 1 ? 1.0 : 1.0 / scale;

    // Clears what the blend below reads: 3 x scale x columns + 9 subpixels
    // (the blend reads up to 3 x scale x columns + 7) of scale x rows rows.
    cairo_surface_t* scratchSurface = scratch.surface();
    cairo_surface_flush(scratchSurface);
    uint8_t* scratchBytes = cairo_image_surface_get_data(scratchSurface);
    const int scratchStride = cairo_image_surface_get_stride(scratchSurface);
    // A text whose ink lies left of its origin has no columns to clear.
    auto clearScratch = [&] {
        const long long wide = static_cast<long long>(SUBPIXELS) * scale * columns + 9;
        const std::size_t clearedColumns = static_cast<std::size_t>(std::clamp<long long>(wide, 0, SCRATCH_COLUMNS));
        const int clearedRows =
            static_cast<int>(std::min<long long>(static_cast<long long>(rows) * scale, SCRATCH_ROWS));
        for (int row = 0; row < clearedRows; ++row) {
            std::memset(scratchBytes + static_cast<std::ptrdiff_t>(row) * scratchStride, 0, clearedColumns);
        }
    };
    if (scratchBytes != nullptr) {
        clearScratch();
    }
    // The glyphs are added onto the cleared part, which gives the coverage
    // showing them with the source operator would there; the blend never
    // reads outside it. Where cairo keeps each glyph image on a whole pixel,
    // the images come from this thread's own store instead of cairo's
    // compositing per text.
    cairo_move_to(scratchContext, 2 * inverse, ascent);
    const bool added = scratchBytes != nullptr && glyphsSitOnWholePixels() &&
                       addGlyphs(scratchContext, scratchBytes, scratchStride, scratch.tilesOf(scratchFont), font,
                                 scale, utf8, scratch.ink());
    if (!added) {
        // A store that gave out part way has added some glyphs already.
        if (scratchBytes != nullptr) {
            clearScratch();
        }
        cairo_surface_mark_dirty(scratchSurface);
        cairo_show_text(scratchContext, utf8);
        cairo_surface_flush(scratchSurface);
        scratch.ink().everywhere();
    }
    InkBoxes& ink = scratch.ink();
    ink.sort();
    cairo_new_path(scratchContext);
    cairo_surface_mark_dirty(scratchSurface);

    const uint8_t* coverage = scratchBytes;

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
    const QuarterFilter& filter = scale == 1 ? QUARTERS_SCALE_ONE : QUARTERS_SCALED;
    const __m128i colourLanes = _mm_set_epi16(0, static_cast<int16_t>(red8), static_cast<int16_t>(green8),
                                              static_cast<int16_t>(blue8), 0, static_cast<int16_t>(red8),
                                              static_cast<int16_t>(green8), static_cast<int16_t>(blue8));
    uint16_t* filtered = scratch.coverage();
    auto targetColumn = [&](int col) { return static_cast<int>(matrix.x0 + col); };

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
            const int px = targetColumn(col);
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
        // Columns map to consecutive pixels except where a fractional
        // translation truncates two columns onto pixel 0, or rounding breaks
        // the step: such columns are blended one at a time, in order.
        while (fromCol < toCol && targetColumn(fromCol) + (toCol - 1 - fromCol) != targetColumn(toCol - 1)) {
            const int first = 1 + SUBPIXELS * (fromCol - xr);
            filterRow(coverageRow, first, SUBPIXELS, filter, alpha, filtered);
            filtered[SUBPIXELS] = 0;
            blendRun(filtered, targetRow + static_cast<std::ptrdiff_t>(targetColumn(fromCol)) * 4, 1, colourLanes);
            ++fromCol;
        }
        // Only the pixels whose taps (from 1 + 3 (col - xr), seven of them)
        // meet the glyphs of this row can change; spans a few pixels apart
        // are taken as one.
        ink.spans(scratchRow, 8 * SUBPIXELS, [&](int inkFrom, int inkTo) {
            const int runFrom = std::max(fromCol, xr + floorDivide(inkFrom - 7, SUBPIXELS));
            const int runTo = std::min(toCol, xr + floorDivide(inkTo - 2, SUBPIXELS) + 1);
            if (runFrom >= runTo) {
                return;
            }
            const int count = runTo - runFrom;
            filterRow(coverageRow, 1 + SUBPIXELS * (runFrom - xr), SUBPIXELS * count, filter, alpha, filtered);
            filtered[SUBPIXELS * count] = 0;
            blendRun(filtered, targetRow + static_cast<std::ptrdiff_t>(targetColumn(runFrom)) * 4, count,
                     colourLanes);
        });
    }
    cairo_surface_mark_dirty(target);
}

} // namespace host::vectorgraphics
