// The matrix of distances between every two sites.
#pragma once
#include "settings/exit_status.h"
#include "settings/run_settings.h"

// num_sites rows of num_sites doubles, row-major; obtained and filled once by
// build_distance_matrix, read by every tour length and move.
extern double *dist;

// Row i of dist: dist_row(i)[j] is the distance from site i to site j.
inline const double *dist_row(unsigned i) {
    return dist + static_cast<unsigned long>(i) * num_sites;
}

// No matrix: dist given back.
void reset_distance_matrix();

// Straight-line distance, computed in extended precision and rounded once.
double site_distance(double x1, double y1, double x2, double y2);
// Obtains and fills dist, polling for Escape before every row (escape_pressed is 1
// on return when Escape stopped it), and returns RUN_GOES_ON; without storage prints
// the message and returns EXIT_NO_MEMORY_FOR_DIST.
[[nodiscard]] int build_distance_matrix();
