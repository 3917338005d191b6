// How far the final tour can be from the shortest one: exactly, for a grid whose
// positions are equally spaced; otherwise through a lower bound on every tour, the
// Held-Karp bound of 1-trees under Lagrangian weights, raised by subgradient steps and
// evaluated so that no rounding can lift it above the shortest tour. Both are in the
// run's own measure: TSPLIB's rounded distance for a problem file, the straight line
// for everything else. Worked out once the search has ended, never during it.
#pragma once
#include <cstddef>

// What a run's final tour is worth.
struct tour_assessment {
    double length;   // the tour in the run's own measure
    double shortest; // the shortest tour (exact) or a lower bound on it
    bool exact;      // shortest is the shortest tour itself (an equally spaced grid)
};

// Distance between two sites in the run's own measure.
double judged_distance(unsigned a, unsigned b);
// The length of the shortest tour of the run's sites when they form an equally spaced
// grid (k = 3, 5, 6, 9 or 11), otherwise 0.
double grid_shortest_tour();
// A lower bound on every tour through n sites with the distances of matrix (n x n,
// symmetric, zero diagonal), given the length of one tour (upper): never above the
// shortest tour, whatever rounding the steps met.
double held_karp_bound(const double *matrix, unsigned n, double upper);
// Measures tour_next and sets the bound (or the exact shortest tour) beside it.
void assess_tour(tour_assessment *assessment);
// The assessment in a few words for the closing title: "at most 4.1 % above the
// shortest tour" (rounded up), "3.2 % above the shortest tour" (exact), or "the
// shortest tour" when the tour is proved shortest.
void describe_assessment(const tour_assessment &assessment, char *buffer, size_t size);
