// Single-site reinsertion: c, the successor of a, is taken out from between a and d
// and tried in each gap e -> f along the tour, from the gap after d on; the first gap
// that shortens the tour at all is taken.
#include "search/reinsertion.h"

#include "search/tour_store.h"
#include "sites/distance_matrix.h"

double reinsert_site(uint16_t a) {
    copy_tour(trial_next, tour_next);
    uint16_t c = trial_next[a];
    uint16_t d = trial_next[c];
    const double *from_c = dist_row(c);
    const double *from_a = dist_row(a);
    for (uint16_t e = d;;) {
        uint16_t f = trial_next[e];
        if (f == a) return NO_MOVE;
        const double *from_e = dist_row(e);
        long double x = static_cast<long double>(from_c[f]) - from_c[d] - from_e[f] - from_a[c] +
                        from_a[d] + from_e[c];
        if (x < 0) {
            trial_next[a] = d;
            trial_next[e] = c;
            trial_next[c] = f;
            return static_cast<double>(x);
        }
        e = f;
    }
}
