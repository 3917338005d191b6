// Greedy construction of a tour from a start site, in its literal form and in the
// fast form the search runs.
#pragma once
#include <cstdint>

// The distance a scan for the nearest unvisited site starts from.
constexpr double NO_NEIGHBOUR = 1e9;

// Shortest length of any construction so far; set by the run sequence, lowered here.
extern double best_start_length;

// No construction made yet: best_start_length at 0, no length of a start remembered.
void reset_constructions();

// Builds the nearest-neighbour tour from start into trial_next. Start 0: returns its
// length. Otherwise: returns its length minus best_start_length (as it was on entry)
// and lowers best_start_length when the new tour is shorter.
double nearest_neighbour_tour(uint16_t start);

// Builds the tables of fast_nearest_neighbour_tour from dist, and forgets the lengths
// of earlier searches; before a search that begins with constructions.
void prepare_fast_construction();
// The same result, best_start_length and (when it is built) trial_next as
// nearest_neighbour_tour(start), for the search's constructions: the nearest unvisited
// site comes from each site's list of nearest sites, and a start site met before in
// this search is not built again. site_mark is not used.
double fast_nearest_neighbour_tour(uint16_t start);
