// What drawing graphics mode in a terminal costs the program, per frame: the kitty
// image (RGB, zlib-compressed, base64) and the sixel image at each enlargement, the
// sixel band that one display update of the search sends, and the cells (braille) of
// the whole screen. The screen is the first screen of `quorvane N:240 L:R` for a fixed
// calendar second; the update is the tour replaced by another of the same sites.
// Counters: bytes written per frame or update.
#include "in_process_run.h"
#include "test_sources.h"

#include "devices/terminal/cell_render.h"
#include "devices/terminal/terminal_image.h"
#include "display/tour_drawing.h"
#include "keyboard/keyboard.h"
#include "machine/clock.h"
#include "machine/device.h"
#include "machine/screen.h"
#include "run/run_sequence.h"
#include "search/nearest_neighbour.h"
#include "search/tour_store.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

uint32_t fixed_calendar() {
    return 1767225600; // 2026-01-01 00:00:00 UTC
}

unsigned char first_screen[SCREEN_HEIGHT][SCREEN_WIDTH];
unsigned char updated_screen[SCREEN_HEIGHT][SCREEN_WIDTH];

// The first screen, and the screen after one update of the tour.
void setup_screens() {
    static bool done;
    if (done) return;
    done = true;
    source_table fixed = sources;
    fixed.calendar = fixed_calendar;
    swap_sources(fixed);
    go_offscreen();
    static char name[] = "quorvane", sites[] = "N:240", layout[] = "L:R";
    char *words[] = {name, sites, layout, nullptr};
    if (start_run(3, words) != RUN_GOES_ON) std::abort(); // a fault, never a result
    show_first_screen();
    std::memcpy(first_screen, framebuffer, sizeof first_screen);
    nearest_neighbour_tour(119);
    copy_tour(tour_next, trial_next);
    draw_tour(0);
    draw_tour(1);
    std::memcpy(updated_screen, framebuffer, sizeof updated_screen);
}

image_layout layout_of(int factor) {
    static const int FACTORS[][2] = {{1, 1}, {2, 3}, {3, 4}};
    int fx = FACTORS[factor][0], fy = FACTORS[factor][1];
    return {fx, fy, 640 * fx, 350 * fy, 0, 0, 0};
}

void BM_kitty_frame(benchmark::State &state) {
    setup_screens();
    image_layout layout = layout_of(static_cast<int>(state.range(0)));
    std::string out;
    for (auto _ : state) {
        out.clear();
        kitty_encode_frame(&out, first_screen, layout, 1);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["bytes"] = static_cast<double>(out.size());
    state.SetLabel(std::to_string(layout.width) + "x" + std::to_string(layout.height));
}
BENCHMARK(BM_kitty_frame)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

void BM_sixel_frame(benchmark::State &state) {
    setup_screens();
    image_layout layout = layout_of(static_cast<int>(state.range(0)));
    std::string out;
    for (auto _ : state) {
        out.clear();
        sixel_encode_rows(&out, first_screen, layout, 0, layout.height);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["bytes"] = static_cast<double>(out.size());
    state.SetLabel(std::to_string(layout.width) + "x" + std::to_string(layout.height));
}
BENCHMARK(BM_sixel_frame)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// One update: the rows that changed, found as the device finds them, sent as the band
// of whole cell rows (17 pixels high) that holds them.
void BM_sixel_update(benchmark::State &state) {
    setup_screens();
    image_layout layout = layout_of(0);
    const int cell_height = 17;
    std::string out;
    int rows = 0;
    for (auto _ : state) {
        out.clear();
        int first = 0, last = SCREEN_HEIGHT - 1;
        while (first < SCREEN_HEIGHT &&
               std::memcmp(updated_screen[first], first_screen[first], SCREEN_WIDTH) == 0)
            first++;
        while (last > first &&
               std::memcmp(updated_screen[last], first_screen[last], SCREEN_WIDTH) == 0)
            last--;
        int top = first / cell_height * cell_height;
        int bottom = std::min(layout.height, (last / cell_height + 1) * cell_height);
        sixel_encode_rows(&out, updated_screen, layout, top, bottom);
        rows = bottom - top;
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["bytes"] = static_cast<double>(out.size());
    state.counters["rows"] = rows;
}
BENCHMARK(BM_sixel_update)->Unit(benchmark::kMicrosecond);

// The 2000 cells of the screen rendered as braille and encoded (what a frame in cells
// computes before it compares with what the terminal shows).
void BM_braille_frame(benchmark::State &state) {
    setup_screens();
    std::memcpy(framebuffer, first_screen, sizeof first_screen);
    for (auto _ : state) {
        size_t bytes = 0;
        char encoded[4];
        for (int row = 0; row < TEXT_ROWS; row++)
            for (int column = 0; column < TEXT_COLS; column++)
                bytes += static_cast<size_t>(
                    utf8_encode(render_cell(row, column, CELLS_BRAILLE).glyph, encoded));
        benchmark::DoNotOptimize(bytes);
    }
}
BENCHMARK(BM_braille_frame)->Unit(benchmark::kMicrosecond);

} // namespace
