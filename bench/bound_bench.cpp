// Benchmarks of the final tour's worth (search/tour_bound.h): the whole assessment the
// run makes before its closing prompt, at the largest size, for the program's own
// random sites (the bound on a straight line's distance, evaluated with its margin)
// and for a TSPLIB problem file of 240 sites (its distance worked out, the bound
// evaluated exactly in whole numbers).
#include "in_process_run.h"

#include "machine/screen.h"
#include "run/run_sequence.h"
#include "schedule/search_loop.h"
#include "search/tour_bound.h"
#include "search/tour_store.h"
#include "sites/layouts.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

// Sets 240 sites up (a layout's, or a problem file's made here from the same generator)
// and runs the search to its end, so the bound starts from the tour a run ends on.
void setup_searched(uint16_t seed, bool from_file) {
    go_offscreen();
    if (video_mode != MODE_GRAPHICS) set_video_mode(MODE_GRAPHICS);
    std::string path;
    if (from_file) {
        char name[] = "/tmp/quorvane-bound-XXXXXX";
        int fd = mkstemp(name);
        if (fd < 0) std::abort();
        std::string text = "NAME : bench\nTYPE : TSP\nDIMENSION : 240\nEDGE_WEIGHT_TYPE : "
                           "EUC_2D\nNODE_COORD_SECTION\n";
        seed_random(seed);
        for (int s = 1; s <= 240; s++) {
            int x = next_random() % 10000;
            text += std::to_string(s) + " " + std::to_string(x) + " " +
                    std::to_string(next_random() % 10000) + "\n";
        }
        if (write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) std::abort();
        close(fd);
        path = name;
    }
    if (prepare_run('R', 240, seed, from_file ? path.c_str() : nullptr) != RUN_GOES_ON)
        std::abort();
    if (from_file) unlink(path.c_str());
    start_search_clock();
    run_search();
}

void assess(benchmark::State &state, bool from_file) {
    uint16_t seed = 1;
    double gaps = 0;
    for (auto _ : state) {
        state.PauseTiming();
        setup_searched(seed++, from_file);
        state.ResumeTiming();
        tour_assessment assessment{};
        assess_tour(&assessment);
        benchmark::DoNotOptimize(assessment);
        gaps += (assessment.length - assessment.shortest) / assessment.shortest * 100;
    }
    // How far the final tours are from their bounds, on the average.
    state.counters["gap %"] = gaps / static_cast<double>(state.iterations());
}

void BM_assess_random_240(benchmark::State &state) {
    assess(state, false);
}
BENCHMARK(BM_assess_random_240)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_assess_tsplib_240(benchmark::State &state) {
    assess(state, true);
}
BENCHMARK(BM_assess_tsplib_240)->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace
