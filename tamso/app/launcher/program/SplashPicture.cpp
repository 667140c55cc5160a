// Draws the launcher's splash picture (1200 x 800 pixels, authored for 192
// dots per inch) into the PNG file named by its argument. The build runs it,
// so the picture is made, not stored. Opaque everywhere: on a display
// without a compositor a transparent pixel would show black.

#include <cairo.h>
#include <cmath>
#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <png file>\n", argv[0]);
        return 2;
    }
    constexpr int WIDTH = 1200;
    constexpr int HEIGHT = 800;
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, WIDTH, HEIGHT);
    cairo_t* cr = cairo_create(surface);

    cairo_pattern_t* background = cairo_pattern_create_linear(0, 0, WIDTH, HEIGHT);
    cairo_pattern_add_color_stop_rgb(background, 0.0, 0.10, 0.16, 0.26);
    cairo_pattern_add_color_stop_rgb(background, 1.0, 0.05, 0.30, 0.36);
    cairo_set_source(cr, background);
    cairo_paint(cr);
    cairo_pattern_destroy(background);

    // A decaying tone across the lower half.
    cairo_set_line_width(cr, 6);
    cairo_set_source_rgb(cr, 0.55, 0.85, 0.80);
    for (int x = 80; x <= WIDTH - 80; x += 4) {
        const double t = double(x - 80) / double(WIDTH - 160);
        const double y = 560 + 120 * std::exp(-3.0 * t) * std::sin(2 * M_PI * 9 * t);
        if (x == 80) {
            cairo_move_to(cr, x, y);
        } else {
            cairo_line_to(cr, x, y);
        }
    }
    cairo_stroke(cr);

    cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
    cairo_set_font_size(cr, 120);
    cairo_set_source_rgb(cr, 0.95, 0.96, 0.98);
    cairo_move_to(cr, 80, 300);
    cairo_show_text(cr, "Quonta Studio");
    cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, 44);
    cairo_set_source_rgb(cr, 0.75, 0.82, 0.88);
    cairo_move_to(cr, 84, 380);
    cairo_show_text(cr, "starting\xE2\x80\xA6");

    cairo_destroy(cr);
    const cairo_status_t written = cairo_surface_write_to_png(surface, argv[1]);
    cairo_surface_destroy(surface);
    if (written != CAIRO_STATUS_SUCCESS) {
        std::fprintf(stderr, "%s: %s\n", argv[1], cairo_status_to_string(written));
        return 1;
    }
    return 0;
}
