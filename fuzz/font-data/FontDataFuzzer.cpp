// Font bytes from the Java side: the loader copies them, FreeType opens them,
// and a face that opens draws a few glyphs through cairo (as the user
// interface would) before it is destroyed.

#include "host/fontloader/FontLoader.h"

#include <cairo.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    if (!host::fontloader::init()) {
        std::abort();
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    cairo_font_face_t* face = host::fontloader::loadFromData(data, size);
    if (face == nullptr) {
        return 0;
    }
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_A8, 64, 32);
    cairo_t* cr = cairo_create(surface);
    cairo_set_font_face(cr, face);
    cairo_set_font_size(cr, 13);
    cairo_move_to(cr, 2, 20);
    cairo_show_text(cr, "Ag\xc3\xa9\xe2\x82\xac");
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    cairo_font_face_destroy(face);
    return 0;
}
