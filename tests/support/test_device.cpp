// The test device (see test_device.h).
#include "test_device.h"

#include "display/start_prompt.h"
#include "display/tour_drawing.h"
#include "keyboard/escape_poll.h"
#include "keyboard/keyboard.h"
#include "machine/clock.h"
#include "machine/device.h"
#include "machine/screen.h"
#include "run/command_line.h"
#include "run/run_sequence.h"
#include "search/nearest_neighbour.h"
#include "search/search_schedule.h"
#include "search/tour_store.h"
#include "sites/distance_matrix.h"
#include "sites/layouts.h"
#include "sites/normalisation.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <set>
#include <vector>

// Brings the program's global state to a known start, fills it with sites, distances or a tour,
// and reads back the text grid and the framebuffer. A test resets first, then fills num_sites and
// the data that depend on it, because is_single_cycle and tour_image go by num_sites. The helpers
// write the program's own globals, so each call replaces what the one before left there.
// tour_image borrows the same globals for one drawing and puts them back.
void reset_test_device() {
    connect_run_hooks();
    go_offscreen();
    keyboard_reset();
    reset_clock_pause();
    use_fixed_clocks(12345, 1000);
    reset_run();
    set_video_mode(MODE_TEXT);
}

void place_sites(char layout_letter, unsigned n, uint16_t seed) {
    EXPECT_EQ(prepare_run(layout_letter, static_cast<uint16_t>(n), seed), RUN_GOES_ON);
}

void use_sites(std::initializer_list<std::pair<double, double>> points) {
    use_sites(std::vector<std::pair<double, double>>(points));
}

void use_sites(const std::vector<std::pair<double, double>> &points) {
    num_sites = static_cast<uint16_t>(points.size());
    std::free(coords);
    coords = static_cast<double(*)[2]>(std::malloc(sizeof(double[2]) * num_sites));
    unsigned s = 0;
    for (auto [x, y] : points) {
        coords[s][0] = x;
        coords[s][1] = y;
        s++;
    }
    EXPECT_EQ(normalise_coords(), RUN_GOES_ON);
    // The matrix of the earlier sites is freed and the pointer cleared before the build, so dist
    // never points at the freed block.
    std::free(dist);
    dist = nullptr;
    EXPECT_EQ(build_distance_matrix(), RUN_GOES_ON);
}

void use_distances(unsigned n, std::initializer_list<double> cells) {
    use_distances(n, std::vector<double>(cells));
}

void use_distances(unsigned n, const std::vector<double> &cells) {
    num_sites = static_cast<uint16_t>(n);
    std::free(dist);
    // The loop below goes by the length of the list, not by n, so the caller gives exactly n * n
    // cells. coords and the tour are left as they were.
    dist = static_cast<double *>(std::malloc(sizeof(double) * n * n));
    unsigned i = 0;
    for (double d : cells) dist[i++] = d;
}

std::string grid_text(int row, int from, int to) {
    std::string text;
    for (int c = from; c <= to; c++) text += static_cast<char>(text_chars[row][c]);
    return text;
}

std::string screen_text() {
    std::string text;
    for (int row = 0; row < TEXT_ROWS; row++) {
        std::string line = grid_text(row);
        // On a blank row find_last_not_of gives npos, and npos + 1 wraps to 0, so the whole line
        // is erased and the row is left out of the text.
        line.erase(line.find_last_not_of(' ') + 1);
        if (!line.empty()) text += (text.empty() ? "" : "|") + line;
    }
    return text;
}

void set_tour(std::initializer_list<unsigned> order) {
    std::vector<unsigned> sites(order);
    // The remainder closes the tour: the order 0, 2, 1 gives tour_next[0] = 2, tour_next[2] = 1
    // and tour_next[1] = 0.
    for (size_t i = 0; i < sites.size(); i++)
        tour_next[sites[i]] = static_cast<uint16_t>(sites[(i + 1) % sites.size()]);
}

std::vector<unsigned char> window_pixels() {
    std::vector<unsigned char> pixels;
    pixels.reserve((WINDOW_LAST_ROW + 1) * (WINDOW_LAST_COLUMN + 1));
    for (int r = 0; r <= WINDOW_LAST_ROW; r++)
        pixels.insert(pixels.end(), framebuffer[r], framebuffer[r] + WINDOW_LAST_COLUMN + 1);
    return pixels;
}

std::vector<unsigned char> tour_image(const uint16_t *next) {
    // The saved screen is static, one buffer shared by all calls, so calls must not overlap.
    static unsigned char saved_screen[SCREEN_HEIGHT][SCREEN_WIDTH];
    uint16_t saved_tour[MAX_SITES];
    std::memcpy(saved_screen, framebuffer, sizeof framebuffer);
    std::memcpy(saved_tour, tour_next, sizeof saved_tour);
    int saved_escape = escape_pressed;
    bool saved_dirty = framebuffer_dirty;
    std::memset(framebuffer, 0, sizeof framebuffer);
    // Only the first num_sites entries are replaced, but the whole row was saved, so the restore
    // below is exact.
    std::memcpy(tour_next, next, sizeof(uint16_t) * num_sites);
    draw_tour(1);
    std::vector<unsigned char> image = window_pixels();
    std::memcpy(framebuffer, saved_screen, sizeof framebuffer);
    std::memcpy(tour_next, saved_tour, sizeof saved_tour);
    escape_pressed = saved_escape;
    framebuffer_dirty = saved_dirty;
    return image;
}

bool is_single_cycle(const uint16_t *next) {
    std::set<unsigned> seen;
    unsigned s = 0;
    for (unsigned k = 0; k < num_sites; k++) {
        // A site met again before num_sites steps means a shorter cycle: for three sites, the row
        // 1, 0, 2 comes back to 0 at the third step and fails.
        if (!seen.insert(s).second) return false;
        s = next[s];
    }
    // The walk must also close at site 0: the row 1, 2, 1 visits three different sites but ends at
    // 1.
    return s == 0 && seen.size() == num_sites;
}
