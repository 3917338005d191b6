// Greedy construction of a tour from a start site.
#pragma once
#include <cstdint>

// The distance a scan for the nearest unvisited site starts from.
constexpr double NO_NEIGHBOUR = 1e9;

// Shortest length of any construction so far; set by the run sequence, lowered here.
extern double best_start_length;

// Builds the nearest-neighbour tour from start into trial_next. Start 0: returns its
// length. Otherwise: returns its length minus best_start_length (as it was on entry)
// and lowers best_start_length when the new tour is shorter.
double nearest_neighbour_tour(uint16_t start);
