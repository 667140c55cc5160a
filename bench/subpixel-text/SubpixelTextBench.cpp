// drawText's subpixel text against cairo's own subpixel text on the same
// 20-character line at 13 px (text scales 1 and 2): ns per call. The peer draws
// with cairo_show_text, CAIRO_ANTIALIAS_SUBPIXEL, on an RGB24 image surface;
// ours filters and blends into an image surface of the same size. Both use the
// same DejaVu Sans face; cairo keeps its glyph images, ours keeps its own.

#include "host/fontloader/FontLoader.h"
#include "host/vectorgraphics/SubpixelText.h"

#include <benchmark/benchmark.h>

#include <cairo.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

const char* const TEXT = "Quonta Studio 0123 x"; // 20 characters
constexpr int WIDTH = 400;
constexpr int HEIGHT = 80;

struct Target {
    explicit Target(int scale)
    {
        static const bool loaded = host::fontloader::init();
        static cairo_font_face_t* face =
            loaded ? host::fontloader::loadFromPath("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf") : nullptr;
        if (face == nullptr) {
            std::abort();
        }
        surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, WIDTH, HEIGHT);
        cr = cairo_create(surface);
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_paint(cr);
        cairo_set_font_face(cr, face);
        cairo_set_font_size(cr, 13);
        fontScale = scale;
    }
    ~Target()
    {
        cairo_destroy(cr);
        cairo_surface_destroy(surface);
    }
    cairo_surface_t* surface;
    cairo_t* cr;
    int fontScale;
};

// The peer: cairo's own subpixel text, at the same pixels per font unit as
// drawText at the target's scale.
void showsCairoSubpixelText(Target& target)
{
    cairo_set_font_size(target.cr, 13.0 * target.fontScale);
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_SUBPIXEL);
    cairo_font_options_set_subpixel_order(options, CAIRO_SUBPIXEL_ORDER_RGB);
    cairo_set_font_options(target.cr, options);
    cairo_font_options_destroy(options);
    cairo_set_source_rgb(target.cr, 0.1, 0.1, 0.1);
}

void BM_DrawText(benchmark::State& state)
{
    Target target(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        host::vectorgraphics::drawSubpixelText(target.cr, TEXT, 4, 40, {0.1, 0.1, 0.1, 1}, target.fontScale);
    }
    benchmark::DoNotOptimize(cairo_image_surface_get_data(target.surface));
}
BENCHMARK(BM_DrawText)->Arg(1)->Arg(2);

void BM_CairoSubpixelShowText(benchmark::State& state)
{
    Target target(static_cast<int>(state.range(0)));
    showsCairoSubpixelText(target);
    for (auto _ : state) {
        cairo_move_to(target.cr, 4, 40);
        cairo_show_text(target.cr, TEXT);
    }
    cairo_surface_flush(target.surface);
    benchmark::DoNotOptimize(cairo_image_surface_get_data(target.surface));
}
BENCHMARK(BM_CairoSubpixelShowText)->Arg(1)->Arg(2);

// A user interface rarely draws one text over and over: 64 different labels
// in turn, of the same font.
std::vector<std::string> labels()
{
    std::vector<std::string> texts;
    for (int i = 0; i < 64; ++i) {
        std::string text = "Track ";
        text.append(std::to_string(i + 1)).append("  ").append(std::to_string(-i * 0.75).substr(0, 5)).append(" dB");
        texts.push_back(text);
    }
    return texts;
}

void BM_DrawTextLabels(benchmark::State& state)
{
    Target target(static_cast<int>(state.range(0)));
    const std::vector<std::string> texts = labels();
    std::size_t next = 0;
    for (auto _ : state) {
        host::vectorgraphics::drawSubpixelText(target.cr, texts[next].c_str(), 4, 40, {0.1, 0.1, 0.1, 1},
                                               target.fontScale);
        next = (next + 1) % texts.size();
    }
    benchmark::DoNotOptimize(cairo_image_surface_get_data(target.surface));
}
BENCHMARK(BM_DrawTextLabels)->Arg(1)->Arg(2);

void BM_CairoSubpixelShowTextLabels(benchmark::State& state)
{
    Target target(static_cast<int>(state.range(0)));
    showsCairoSubpixelText(target);
    const std::vector<std::string> texts = labels();
    std::size_t next = 0;
    for (auto _ : state) {
        cairo_move_to(target.cr, 4, 40);
        cairo_show_text(target.cr, texts[next].c_str());
        next = (next + 1) % texts.size();
    }
    cairo_surface_flush(target.surface);
    benchmark::DoNotOptimize(cairo_image_surface_get_data(target.surface));
}
BENCHMARK(BM_CairoSubpixelShowTextLabels)->Arg(1)->Arg(2);

} // namespace

BENCHMARK_MAIN();
