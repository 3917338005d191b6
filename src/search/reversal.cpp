// Segment reversal: the links a -> s and d -> b become a -> d and s -> b, and the
// stretch from s to d is travelled the other way.
#include "search/reversal.h"

#include "search/tour_store.h"
#include "sites/distance_matrix.h"

double reverse_segment(uint16_t a, uint16_t b, uint16_t k) {
    copy_tour(trial_next, tour_next);
    uint16_t d = a;
    for (unsigned step = 1; step < k; step++) d = tour_next[d];
    trial_next[a] = d;
    uint16_t s = tour_next[a];
    trial_next[s] = b;
    uint16_t previous = s;
    uint16_t current = tour_next[s];
    for (unsigned step = 2; step < k; step++) {
        trial_next[current] = previous;
        previous = current;
        current = tour_next[current];
    }
    for (unsigned i = 0; i < num_sites; i++) site_mark[trial_next[i]] = static_cast<uint16_t>(i);
    uint16_t p = site_mark[b];
    d = trial_next[a];
    long double change =
        static_cast<long double>(dist_row(p)[b]) - dist_row(d)[b] - dist_row(a)[p] + dist_row(a)[d];
    return static_cast<double>(change);
}
