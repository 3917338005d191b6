// Whole searches from the first tour to the final refresh, off-screen, from fixed
// seeds: the fast forms against the literal ones, the real build against one whose
// clock and keyboard reads are trivial stubs, and the growth of the search with the
// number of sites, with its iterations per phase and its time per iteration.
#include "in_process_run.h"
#include "test_sources.h"

#include "keyboard/escape_poll.h"
#include "keyboard/keyboard.h"
#include "machine/clock.h"
#include "machine/device.h"
#include "machine/screen.h"
#include "run/run_sequence.h"
#include "schedule/search_loop.h"
#include "search/nearest_neighbour.h"
#include "search/search_schedule.h"
#include "search/tour_store.h"
#include "sites/distance_matrix.h"
#include "sites/layouts.h"
#include "sites/normalisation.h"

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace {

constexpr uint16_t SEED = 1;

uint32_t stub_seconds; // what the stubbed clock reads

// The run's own set-up for a layout, off-screen, with the search about to begin.
void prepare_search(char layout_letter, unsigned n) {
    go_offscreen();
    if (video_mode != MODE_GRAPHICS) set_video_mode(MODE_GRAPHICS);
    // A benchmark's sites always have room and spread: a set-up that stops is a fault.
    if (prepare_run(layout_letter, static_cast<uint16_t>(n), SEED) != RUN_GOES_ON) std::abort();
    start_search_clock();
    stub_seconds = start_time;
}

// The program's search with its clock and keyboard reads replaced by trivial stubs
// (the clock stands still, no key is ever waiting): set beside the real one, it shows
// what the reads cost.
struct stubbed_reads : fast_form {
    static uint32_t read_clock() { return stub_seconds; }
    static int poll_for_escape() { return 0; }
};

enum search_form { FAST, LITERAL, STUBBED_READS };

char layout_of(const benchmark::State &state) {
    return state.range(0) == 0 ? 'R' : 'G';
}

// Iterations of each phase of the search for this layout, counted in a run of its own
// through a clock that counts its readings (one an iteration, one for the final refresh).
uint32_t readings_in_phase[5];
uint32_t (*real_clock)();
uint32_t counting_clock() {
    readings_in_phase[phase]++;
    return real_clock();
}

void count_phases(benchmark::State &state) {
    prepare_search(layout_of(state), static_cast<unsigned>(state.range(1)));
    for (uint32_t &count : readings_in_phase) count = 0;
    real_clock = sources.clock;
    source_table counting = sources;
    counting.clock = counting_clock;
    source_table saved = swap_sources(counting);
    run_search();
    swap_sources(saved);
    readings_in_phase[phase]--; // the final refresh
    uint32_t total = 0;
    for (int p = PHASE_MULTISTART; p <= PHASE_FINAL; p++) {
        state.counters["phase" + std::to_string(p)] = readings_in_phase[p];
        total += readings_in_phase[p];
    }
    state.counters["search_iterations"] = total;
    state.counters["placed"] = num_sites; // a grid of 240 asked for places 15 x 15
    // Seconds per search iteration.
    state.counters["time_per_iteration"] = benchmark::Counter(
        total, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void whole_search(benchmark::State &state, search_form form) {
    count_phases(state);
    for (auto _ : state) {
        state.PauseTiming();
        prepare_search(layout_of(state), static_cast<unsigned>(state.range(1)));
        state.ResumeTiming();
        if (form == STUBBED_READS)
            search_loop<stubbed_reads>();
        else if (form == LITERAL)
            run_literal_search();
        else
            run_search();
        benchmark::DoNotOptimize(current_distance);
    }
    state.counters["final_length"] = current_distance;
}

void BM_search_fast(benchmark::State &state) {
    whole_search(state, FAST);
}
void BM_search_literal(benchmark::State &state) {
    whole_search(state, LITERAL);
}
void BM_search_stubbed_reads(benchmark::State &state) {
    whole_search(state, STUBBED_READS);
}

// Arguments: layout (0 random, 1 grid) and number of sites.
BENCHMARK(BM_search_fast)
    ->ArgNames({"grid", "sites"})
    ->Args({0, 240})
    ->Args({1, 225})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_search_literal)
    ->ArgNames({"grid", "sites"})
    ->Args({0, 240})
    ->Args({1, 225})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_search_stubbed_reads)
    ->ArgNames({"grid", "sites"})
    ->Args({0, 240})
    ->Args({1, 225})
    ->Unit(benchmark::kMillisecond);

void BM_search_growth(benchmark::State &state) {
    whole_search(state, FAST);
}
BENCHMARK(BM_search_growth)
    ->ArgNames({"grid", "sites"})
    ->ArgsProduct({{0, 1}, {9, 25, 81, 144, 240}})
    ->Unit(benchmark::kMillisecond);

} // namespace
