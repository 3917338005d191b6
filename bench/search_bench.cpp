// Benchmarks of the search's hot paths at the largest size, and of the keyboard poll
// that the search makes on every rejected iteration. Compare the poll with a move to
// see what share of an iteration the platform takes.
#include "in_process_run.h"

#include "devices/device_choice.h"
#include "display/start_prompt.h"
#include "keyboard/escape_poll.h"
#include "keyboard/keyboard.h"
#include "machine/clock.h"
#include "machine/device.h"
#include "machine/screen.h"
#include "run/run_sequence.h"
#include "schedule/search_loop.h"
#include "search/nearest_neighbour.h"
#include "search/reinsertion.h"
#include "search/reversal.h"
#include "search/search_schedule.h"
#include "search/tour_store.h"
#include "sites/distance_matrix.h"
#include "sites/layouts.h"
#include "sites/normalisation.h"

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace {

void setup_sites(unsigned n) {
    go_offscreen();
    // Graphics mode (off-screen unless a benchmark opened a window): the progress line
    // of a large build lands there.
    if (video_mode != MODE_GRAPHICS) set_video_mode(MODE_GRAPHICS);
    if (prepare_run('R', static_cast<uint16_t>(n), 1) != RUN_GOES_ON) std::abort(); // a fault
}

void BM_nearest_neighbour(benchmark::State &state) {
    setup_sites(240);
    uint16_t start = 1;
    for (auto _ : state) {
        benchmark::DoNotOptimize(nearest_neighbour_tour(start));
        start = static_cast<uint16_t>(start % 239 + 1);
    }
}
BENCHMARK(BM_nearest_neighbour);

void BM_reinsert_site(benchmark::State &state) {
    setup_sites(240);
    uint16_t a = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(reinsert_site(a));
        a = static_cast<uint16_t>((a + 1) % 239);
    }
}
BENCHMARK(BM_reinsert_site);

void BM_reverse_segment(benchmark::State &state) {
    setup_sites(240);
    for (auto _ : state) {
        uint16_t a = static_cast<uint16_t>(next_random() % 240), b, k;
        do {
            b = static_cast<uint16_t>(next_random() % 240);
            k = steps_between(a, b);
        } while (k < 3);
        benchmark::DoNotOptimize(reverse_segment(a, b, k));
    }
}
BENCHMARK(BM_reverse_segment);

void BM_poll_escape(benchmark::State &state) {
    go_offscreen();
    for (auto _ : state) benchmark::DoNotOptimize(poll_escape());
}
BENCHMARK(BM_poll_escape);

void BM_clock_seconds(benchmark::State &state) {
    for (auto _ : state) benchmark::DoNotOptimize(clock_seconds());
}
BENCHMARK(BM_clock_seconds);

// The same after a pause, when the seconds are the milliseconds less the time paused.
void BM_clock_seconds_after_a_pause(benchmark::State &state) {
    clock_pause.paused_ms = 1234;
    for (auto _ : state) benchmark::DoNotOptimize(clock_seconds());
    reset_clock_pause();
}
BENCHMARK(BM_clock_seconds_after_a_pause);

// A whole search (of 100 or 240 sites) from the first tour to the final refresh, off-screen,
// and the same in a real window when a display is named: the two should be equal,
// since the window is only presented at its own pace between polls.
void whole_search(benchmark::State &state, bool window) {
    // The window is opened once: what is measured is the search, not the window
    // manager's welcome.
    if (window)
        use_chosen_devices();
    else
        go_offscreen();
    set_video_mode(MODE_GRAPHICS);
    if (window && active_device != load_window_device())
        state.SkipWithError("no window could be opened");
    for (auto _ : state) {
        state.PauseTiming();
        setup_sites(static_cast<unsigned>(state.range(0)));
        start_search_clock();
        state.ResumeTiming();
        run_search();
        benchmark::DoNotOptimize(current_distance);
    }
    go_offscreen();
    set_video_mode(MODE_TEXT);
}

void BM_whole_search_offscreen(benchmark::State &state) {
    whole_search(state, false);
}
BENCHMARK(BM_whole_search_offscreen)->Arg(100)->Arg(240)->Unit(benchmark::kMillisecond);

void BM_whole_search_window(benchmark::State &state) {
    whole_search(state, true);
}
BENCHMARK(BM_whole_search_window)->Arg(100)->Arg(240)->Unit(benchmark::kMillisecond);

} // namespace
