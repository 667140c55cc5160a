// One 1920 x 1080 frame copied from pixel memory to a mapped window of a
// private Xvfb (24 bits), each iteration a whole frame that the server has
// when the iteration ends. Ours: the blit of window-system (shared memory,
// then a round trip). The peer: the same pixels painted through a cairo-xlib
// surface of the window (an image surface over the memory as source, then a
// flush and a round trip). Frames per second are the "frames" rate.
//
//   window-blit-bench --benchmark_repetitions=10 --benchmark_enable_random_interleaving=true \
//       --benchmark_report_aggregates_only=true

#include "host/windowsystem/DisplayRecord.h"
#include "host/windowsystem/NativeWindows.h"
#include "support/XvfbDisplay.h"

#include <X11/Xlib.h>
#include <benchmark/benchmark.h>
#include <cairo-xlib.h>
#include <cairo.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

// The server, the event thread's connection (this thread) and one shown window
// with its pixel memory holding a gradient, shared by both benchmarks.
struct Screen {
    base::core::test::XvfbDisplay xvfb{"1920x1080x24"};
    host::windowsystem::DisplayRecord record;
    jlong window = 0;
    host::windowsystem::PixelMemory memory;

    Screen()
    {
        if (xvfb.name().empty() || !record.loop.open(xvfb.name().c_str())) {
            std::fputs("Xvfb did not start\n", stderr);
            return;
        }
        host::windowsystem::startEventThread(record);
        window = host::windowsystem::createWindow(nullptr, nullptr, 1, 0, 0, 0, kWidth, kHeight, false, false);
        XMapWindow(record.loop.display(), static_cast<Window>(window));
        XSync(record.loop.display(), False);
        memory = host::windowsystem::createPixelMemory(window, kWidth, kHeight);
        auto* pixels = static_cast<uint32_t*>(memory.pixels);
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                pixels[y * kWidth + x] = 0xFF000000u | uint32_t(x * 255 / kWidth) << 16 | uint32_t(y * 255 / kHeight);
            }
        }
        // The first copy to a fresh window costs more than any later one.
        const jint whole[4] = {0, 0, kWidth, kHeight};
        host::windowsystem::blitRectangles(memory.bitmap, window, whole, 4);
    }
    bool ready() const { return memory.bitmap != 0; }
};

Screen& screen()
{
    static Screen s;
    return s;
}

void BM_OursBlitToScreen(benchmark::State& state)
{
    Screen& s = screen();
    if (!s.ready()) {
        state.SkipWithError("no X server");
        return;
    }
    const jint whole[4] = {0, 0, kWidth, kHeight};
    for (auto _ : state) {
        host::windowsystem::blitRectangles(s.memory.bitmap, s.window, whole, 4);
    }
    state.counters["frames"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_CairoXlibPaint(benchmark::State& state)
{
    Screen& s = screen();
    if (!s.ready()) {
        state.SkipWithError("no X server");
        return;
    }
    Display* display = s.record.loop.display();
    const int number = DefaultScreen(display);
    cairo_surface_t* target = cairo_xlib_surface_create(display, static_cast<Drawable>(s.window),
                                                        DefaultVisual(display, number), kWidth, kHeight);
    cairo_surface_t* source = cairo_image_surface_create_for_data(static_cast<unsigned char*>(s.memory.pixels),
                                                                  CAIRO_FORMAT_ARGB32, kWidth, kHeight, kWidth * 4);
    for (auto _ : state) {
        cairo_t* cr = cairo_create(target);
        cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
        cairo_set_source_surface(cr, source, 0, 0);
        cairo_paint(cr);
        cairo_destroy(cr);
        cairo_surface_flush(target);
        XSync(display, False);
    }
    cairo_surface_destroy(source);
    cairo_surface_destroy(target);
    state.counters["frames"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

double minimum(const std::vector<double>& values) { return *std::min_element(values.begin(), values.end()); }

BENCHMARK(BM_OursBlitToScreen)->Unit(benchmark::kMillisecond)->UseRealTime()->ComputeStatistics("min", minimum);
BENCHMARK(BM_CairoXlibPaint)->Unit(benchmark::kMillisecond)->UseRealTime()->ComputeStatistics("min", minimum);

} // namespace

BENCHMARK_MAIN();
