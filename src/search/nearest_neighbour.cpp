// Nearest-neighbour construction: from the site reached last, always on to the
// nearest unvisited site (the lowest index among equals), then back to the start.
#include "search/nearest_neighbour.h"

#include "search/tour_store.h"
#include "sites/distance_matrix.h"

double best_start_length;

double nearest_neighbour_tour(uint16_t start) {
    unsigned n = num_sites;
    for (unsigned j = 0; j < n; j++) site_mark[j] = 0;
    site_mark[start] = 1;
    unsigned current = start;
    for (;;) {
        const double *row = dist_row(current);
        double best = NO_NEIGHBOUR;
        unsigned nearest = 0;
        for (unsigned j = 0; j < n; j++) {
            if (site_mark[j] != 0) continue;
            if (row[j] < best) {
                best = row[j];
                nearest = j;
            }
        }
        if (best == NO_NEIGHBOUR) break;
        trial_next[current] = static_cast<uint16_t>(nearest);
        site_mark[nearest] = 1;
        current = nearest;
    }
    trial_next[current] = start;
    double length = tour_length(TRIAL_NEXT);
    if (start == 0) return length;
    double result = static_cast<double>(static_cast<long double>(length) - best_start_length);
    if (length < best_start_length) best_start_length = length;
    return result;
}
