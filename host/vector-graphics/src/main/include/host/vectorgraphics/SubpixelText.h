#pragma once

// Subpixel (LCD) text onto a cairo context's 32-bit image target.
//
// The text is rendered once at three times the horizontal resolution into an
// 8-bit coverage scratch kept per thread, then filtered (five taps per colour)
// and blended in integer arithmetic straight into the target's pixels, only
// over the part of the text box inside the clip and the surface. The target's
// alpha bytes are never written. Each thread keeps the glyph images of the
// last few fonts and scales it drew with (holding a reference on each font)
// and adds them onto the scratch itself, giving the coverage cairo's own
// showing of the text would.
// Assumes the context's matrix is a pure translation and the target opaque.
// Any thread; one context must not be used by two threads at once.

#include <cairo.h>

namespace host::vectorgraphics {

struct TextColour {
    double red, green, blue, alpha;
};

// Draws `utf8` with its baseline origin at (x, y) in the context's user space.
// `scale` is the text scale (device pixels per font unit). Without a usable
// scaled font the text is shown plainly in the colour. Text beyond the
// scratch's 5120 × 256 pixels is cut. A target that is not a 32-bit image
// surface (ARGB32 or RGB24) is left alone in the subpixel path, and a scale
// below 1 draws nothing.
void drawSubpixelText(cairo_t* cr, const char* utf8, double x, double y, const TextColour& colour, int scale);

// Scratch limits, in pixels of the scratch surface.
inline constexpr int SCRATCH_PIXEL_COLUMNS = 5120;
inline constexpr int SCRATCH_ROWS = 256;

} // namespace host::vectorgraphics
