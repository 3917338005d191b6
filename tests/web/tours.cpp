// Prints the final tour of whole searches, one line each, so that two builds of the
// program (the native one and the WebAssembly one, whose widest format is computed in
// software) can be compared line for line. Each search runs as a run does, from its
// words and its calendar second to the end of the search, off-screen, with a clock
// that never moves (so no refresh depends on the speed of the machine) and the start
// key typed at the prompt.
//
// The table: every random layout from 9 to 240 sites with 40 seeds, and every grid
// from 3 x 3 to 15 x 15 with 300 seeds, 13,180 searches, numbered from 0 in that order.
//
// usage: quorvane_tours count         how many searches the table has
//        quorvane_tours INDEX...      those searches of the table
//        quorvane_tours L N SEED [TIMES]  one search (L: G or R), TIMES times over
//        quorvane_tours bound N SEED TIMES  one random search, then the assessment of
//                                           its final tour (its bound) TIMES times: the
//                                           milliseconds of each (BENCHMARKS.md)
#include "in_process_run.h"
#include "keyboard/keyboard.h"
#include "machine/screen.h"
#include "search/search_schedule.h"
#include "search/tour_bound.h"
#include "search/tour_store.h"
#include "settings/run_settings.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

// The start key at the start prompt, and the key that ends the run at the closing one.
static void closing_key() {
    key_push(' ');
}

static void start_key() {
    key_push(' ');
    at_prompt(19, "Done!", closing_key);
}

static void one_search(char layout_letter, int sites, uint32_t seed) {
    keyboard_reset();
    use_fixed_clocks(seed, 1000);
    at_prompt(28, "Press a key to begin ...", start_key);
    run_program_with({"N:" + std::to_string(sites), std::string("L:") + layout_letter});
    // What the search left stays after the run has gone back to text mode.
    std::printf("%c %3d %5u initial %.17g final %.17g steps %u tour", layout_letter, sites,
                static_cast<unsigned>(seed), initial_distance, current_distance,
                static_cast<unsigned>(total_steps));
    uint16_t site = 0;
    for (unsigned k = 0; k < num_sites; k++) {
        std::printf(" %u", static_cast<unsigned>(site));
        site = tour_next[site];
    }
    std::printf("\n");
    // The program's own text goes out past stdio: no line of ours is cut by it.
    std::fflush(stdout);
}

// The seeds of a layout, spread over the generator's 16 bits.
constexpr uint32_t RANDOM_SEEDS = 40, GRID_SEEDS = 300;
constexpr int RANDOM_COUNTS = MAX_SITES - MIN_SITES + 1, GRID_SIDES = 15 - 3 + 1;
constexpr uint32_t TABLE_SIZE = RANDOM_COUNTS * RANDOM_SEEDS + GRID_SIDES * GRID_SEEDS;

static void table_search(uint32_t index) {
    if (index < RANDOM_COUNTS * RANDOM_SEEDS) {
        uint32_t seed = 1 + index % RANDOM_SEEDS * (65536 / RANDOM_SEEDS);
        one_search('R', MIN_SITES + static_cast<int>(index / RANDOM_SEEDS), seed);
        return;
    }
    index -= RANDOM_COUNTS * RANDOM_SEEDS;
    int side = 3 + static_cast<int>(index / GRID_SEEDS);
    one_search('G', side * side, 1 + index % GRID_SEEDS * (65536 / GRID_SEEDS));
}

int main(int argc, char **argv) {
    go_offscreen();
    if ((argc == 4 || argc == 5) && (argv[1][0] == 'G' || argv[1][0] == 'R')) {
        int times = argc == 5 ? std::atoi(argv[4]) : 1;
        for (int t = 0; t < times; t++)
            one_search(argv[1][0], std::atoi(argv[2]), static_cast<uint32_t>(std::atol(argv[3])));
        return 0;
    }
    if (argc == 5 && std::string(argv[1]) == "bound") {
        one_search('R', std::atoi(argv[2]), static_cast<uint32_t>(std::atol(argv[3])));
        for (int t = 0; t < std::atoi(argv[4]); t++) {
            auto begin = std::chrono::steady_clock::now();
            tour_assessment assessment;
            assess_tour(&assessment);
            std::chrono::duration<double, std::milli> took =
                std::chrono::steady_clock::now() - begin;
            std::printf("bound %.17g length %.17g ms %.3f\n", assessment.shortest,
                        assessment.length, took.count());
        }
        return 0;
    }
    if (argc == 2 && std::string(argv[1]) == "count") {
        std::printf("%u\n", static_cast<unsigned>(TABLE_SIZE));
        return 0;
    }
    if (argc < 2) {
        std::fprintf(stderr, "usage: quorvane_tours count | INDEX... | L N SEED [TIMES]\n");
        return 2;
    }
    for (int i = 1; i < argc; i++) {
        char *end = nullptr;
        unsigned long index = std::strtoul(argv[i], &end, 10);
        if (*end != '\0' || index >= TABLE_SIZE) {
            std::fprintf(stderr, "quorvane_tours: no search %s in the table of %u\n", argv[i],
                         static_cast<unsigned>(TABLE_SIZE));
            return 2;
        }
        table_search(static_cast<uint32_t>(index));
    }
    return 0;
}
