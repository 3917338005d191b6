// The random generator, the two site layouts, the site text table and coords.
#pragma once
#include "settings/exit_status.h"
#include "settings/run_settings.h"

#include <cstdint>

constexpr int SITE_TEXT_SIZE = 16;

// Whole state of the generator; seeded once per run.
extern uint32_t random_state;
// The seed the generator was given for this run (seed_random); the closing title and
// the page name it, so that the run's sites can be had again.
extern uint16_t run_seed;
// Two texts a site, x then y, written by a layout with "%.2f" and read by load_coords.
extern char site_text[MAX_SITES][2][SITE_TEXT_SIZE];
// num_sites rows of x then y; obtained by load_coords, rescaled by normalise_coords.
extern double (*coords)[2];

// No sites: coords given back, the texts and the generator cleared.
void reset_sites();

// Seeds the generator and notes the seed in run_seed.
void seed_random(uint16_t seed);
// Next value from 0 to 32767.
int next_random();
// Places the sites for `layout` and returns RUN_GOES_ON; when it cannot, prints the
// message and returns its status (EXIT_UNKNOWN_LAYOUT and the site-count statuses).
[[nodiscard]] int make_layout();
[[nodiscard]] int make_grid_layout();
// RUN_GOES_ON when `layout` is G or R; otherwise prints the message and returns
// EXIT_UNKNOWN_LAYOUT. A file's sites are placed only after this test, as a layout's.
[[nodiscard]] int check_layout_letter();
[[nodiscard]] int make_random_layout();
// RUN_GOES_ON when num_sites lies from 9 to 240; otherwise prints the message and
// returns EXIT_TOO_FEW_SITES or EXIT_TOO_MANY_SITES.
[[nodiscard]] int check_site_count();
// Obtains coords and fills it from site_text, and returns RUN_GOES_ON; without
// storage prints the message and returns EXIT_NO_MEMORY_FOR_COORDS.
[[nodiscard]] int load_coords();
// The same from the sites of a file (site_file.h), in its own units: num_sites becomes
// their count, and normalise_file_coords brings them into the working square.
[[nodiscard]] int load_file_coords();
