// The test device: graphics mode off-screen, keys from a script, and a manual clock,
// so in-process tests can drive the program and read back the screen model.
#pragma once
#include "in_process_run.h" // run_program_with, the manual clock

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

// Puts the platform on the test device and resets the program's state (the run's own
// reset), the key queue and the screen (text mode, cleared).
void reset_test_device();
// Sets a run up for n sites in a layout ('G' or 'R', the generator seeded with seed)
// through the run's own set-up: site texts, coords, normalisation, dist and the first
// tour.
void place_sites(char layout_letter, unsigned n, uint16_t seed = 1);
// Sets num_sites and coords from a list of points (x, y), normalised, and builds dist.
void use_sites(std::initializer_list<std::pair<double, double>> points);
void use_sites(const std::vector<std::pair<double, double>> &points);
// Sets num_sites and a dist of the given cells (row-major, num_sites x num_sites).
void use_distances(unsigned n, std::initializer_list<double> cells);
void use_distances(unsigned n, const std::vector<double> &cells);
// Text of a row of the grid, columns from..to inclusive.
std::string grid_text(int row, int from = 0, int to = 79);
// The grid's rows that hold text, trailing blanks cut, joined by '|'.
std::string screen_text();
// Sets tour_next from the order in which the sites are visited.
void set_tour(std::initializer_list<unsigned> order);

// Pixels of the tour window (rows 0 to 321, columns 0 to 384), row by row.
std::vector<unsigned char> window_pixels();
// The window as a drawing of the given tour (draw_tour with its flag set) on a blank
// screen leaves it. The screen, tour_next and escape_pressed are kept; call it with
// no key waiting, since the drawing polls the keyboard.
std::vector<unsigned char> tour_image(const uint16_t *next);
// Whether a tour row is one cycle through all num_sites sites.
bool is_single_cycle(const uint16_t *next);
