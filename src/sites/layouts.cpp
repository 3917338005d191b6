// Site layouts. Every coordinate passes through a two-decimal text, so every site
// lies on a lattice of step 0.01 and a grid is regular only to within that rounding.
#include "sites/layouts.h"

#include "machine/screen.h"
#include "settings/exit_status.h"
#include "settings/figures.h"
#include "sites/site_file.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Places the sites as two-decimal texts and turns those texts into the numbers of coords; the
// sites of a file go into coords directly. make_layout tests the letter, then the chosen layout
// settles and checks num_sites before it writes site_text, and load_coords comes last because it
// sizes its block by that count. Each loader obtains a new block, so reset_sites comes before a
// second load.
uint32_t random_state;
uint16_t run_seed;
char site_text[MAX_SITES][2][SITE_TEXT_SIZE];
double (*coords)[2];

void reset_sites() {
    std::free(coords);
    coords = nullptr;
    std::memset(site_text, 0, sizeof site_text);
    random_state = 0;
    run_seed = 0;
}

void seed_random(uint16_t seed) {
    random_state = seed;
    run_seed = seed;
}

int next_random() {
    // The unsigned product wraps modulo 2 to the 32nd, which is part of the sequence. Seed 1 gives
    // state 2745024, whose bits from 16 upwards are 41, the first value returned.
    random_state = random_state * 214013u + 2531011u;
    return static_cast<int>((random_state >> 16) & 0x7FFFu);
}

int make_layout() {
    if (int status = check_layout_letter(); status != RUN_GOES_ON) return status;
    return layout == 'G' ? make_grid_layout() : make_random_layout();
}

int check_site_count() {
    // The count is printed as a signed 16-bit number: a count of 65531 shows as -5.
    if (num_sites < MIN_SITES) {
        out_printf("\nNumber of sites is %d.  Must be at least %d.\n",
                   static_cast<int16_t>(num_sites), MIN_SITES);
        return EXIT_TOO_FEW_SITES;
    }
    if (num_sites > MAX_SITES) {
        out_printf("\nNumber of sites is %d.  Must be no more than %d.\n",
                   static_cast<int16_t>(num_sites), MAX_SITES);
        return EXIT_TOO_MANY_SITES;
    }
    return RUN_GOES_ON;
}

static void write_text(char *field, double value) {
    std::snprintf(field, SITE_TEXT_SIZE, "%.2f", value);
}

int make_grid_layout() {
    unsigned k = static_cast<unsigned>(std::sqrt(static_cast<double>(num_sites)));
    // The count drops to the largest square that fits: 90 sites give k = 9 and 81 sites. The check
    // follows the drop, so a request for 8 is reported as 4, and k is at least 3 when k - 1
    // divides below.
    num_sites = static_cast<uint16_t>(k * k);
    if (int status = check_site_count(); status != RUN_GOES_ON) return status;
    for (unsigned a = 0; a < k; a++) {
        for (unsigned b = 0; b < k; b++) {
            unsigned site = a + k * b;
            write_text(site_text[site][0], (b * WORKING_SQUARE) / (k - 1));
            write_text(site_text[site][1], (a * WORKING_SQUARE) / (k - 1));
        }
    }
    return RUN_GOES_ON;
}

int make_random_layout() {
    if (int status = check_site_count(); status != RUN_GOES_ON) return status;
    const double scale = 1.0 / 32767;
    for (unsigned s = 0; s < num_sites; s++) {
        // x is drawn before y in separate statements; swapping the draws would give other sites
        // for the same seed. A draw of 32767 lands on 20.00.
        int r = next_random();
        write_text(site_text[s][0], (r * WORKING_SQUARE) * scale);
        r = next_random();
        write_text(site_text[s][1], (r * WORKING_SQUARE) * scale);
    }
    return RUN_GOES_ON;
}

static int obtain_coords() {
    coords = static_cast<double(*)[2]>(std::malloc(sizeof(double[2]) * num_sites));
    if (coords == nullptr) {
        out_printf("\nUnable to allocate coords[%d][2].\n", num_sites);
        return EXIT_NO_MEMORY_FOR_COORDS;
    }
    return RUN_GOES_ON;
}

int check_layout_letter() {
    if (layout == 'G' || layout == 'R') return RUN_GOES_ON;
    out_printf("\n'%c' is not a permitted layout.\n", layout);
    return EXIT_UNKNOWN_LAYOUT;
}

int load_file_coords() {
    // The count is set first because obtain_coords sizes the block by num_sites.
    num_sites = static_cast<uint16_t>(site_file.count);
    if (int status = obtain_coords(); status != RUN_GOES_ON) return status;
    for (unsigned s = 0; s < num_sites; s++) {
        coords[s][0] = site_file.xy[s][0];
        coords[s][1] = site_file.xy[s][1];
    }
    return RUN_GOES_ON;
}

int load_coords() {
    if (int status = obtain_coords(); status != RUN_GOES_ON) return status;
    for (unsigned s = 0; s < num_sites; s++) {
        coords[s][0] = std::strtod(site_text[s][0], nullptr);
        coords[s][1] = std::strtod(site_text[s][1], nullptr);
    }
    return RUN_GOES_ON;
}
