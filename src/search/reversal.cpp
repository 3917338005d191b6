// Segment reversal: the links a -> s and d -> b become a -> d and s -> b, and the
// stretch from s to d is travelled the other way.
#include "search/reversal.h"

#include "numbers/widest_float.h"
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
    widest_float change = static_cast<widest_float>(dist_row(p)[b]) - dist_row(d)[b] -
                          dist_row(a)[p] + dist_row(a)[d];
    return static_cast<double>(change);
}

// The fast form needs only the four sites at the stretch's ends: s and d sit at the
// positions after a and before b in the view. The predecessor that reverse_segment
// reads back for b is always s (k is at least 3), and dist[d][b] and dist[a][s] are
// the cells of the links leaving d and a, which edge_length holds; the four cells are
// combined in the same order and precision. Nothing is written unless the schedule
// accepts, and then only the k entries that change.
namespace {
uint16_t move_a, move_b, move_k; // the last reversal evaluated
} // namespace

double fast_reverse_segment(uint16_t a, uint16_t b, uint16_t k) {
    const unsigned at = tour_position[a];
    const uint16_t s = tour_order[at + 1];
    const uint16_t d = tour_order[at + k - 1];
    move_a = a;
    move_b = b;
    move_k = k;
    widest_float change = static_cast<widest_float>(dist_row(s)[b]) - edge_length[at + k - 1] -
                          edge_length[at] + dist_row(a)[d];
    return static_cast<double>(change);
}

void write_reversal() {
    const unsigned at = tour_position[move_a];
    copy_tour(trial_next, tour_next);
    trial_next[move_a] = tour_order[at + move_k - 1];
    trial_next[tour_order[at + 1]] = move_b;
    for (unsigned p = at + 2; p < at + move_k; p++) trial_next[tour_order[p]] = tour_order[p - 1];
}
