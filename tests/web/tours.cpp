// Prints the final tour of whole searches over a table of seeds, site counts and
// layouts, one line each, so that two builds of the program (the native one and the
// WebAssembly one, whose long double is another format) can be compared line for
// line. Each search runs as a run does, from its words and its calendar second to
// the end of the search, off-screen, with a clock that never moves (so no refresh
// depends on the speed of the machine) and the start key typed at the prompt.
//
// usage: quorvane_tours            the whole table
//        quorvane_tours L N SEED   one search (L: G or R)
#include "in_process_run.h"
#include "platform/keyboard.h"
#include "platform/screen.h"
#include "search/search_schedule.h"
#include "search/tour_store.h"
#include "sites/run_settings.h"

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

int main(int argc, char **argv) {
    go_offscreen();
    if (argc == 4) {
        one_search(argv[1][0], std::atoi(argv[2]), static_cast<uint32_t>(std::atol(argv[3])));
        return 0;
    }
    static const uint32_t SEEDS[] = {1, 20261, 65535};
    static const int RANDOM_COUNTS[] = {9, 10, 50, 100, 239, 240};
    for (uint32_t seed : SEEDS) {
        for (int side = 3; side <= 15; side++) one_search('G', side * side, seed);
        for (int sites : RANDOM_COUNTS) one_search('R', sites, seed);
    }
    return 0;
}
