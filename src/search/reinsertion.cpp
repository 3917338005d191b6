// Single-site reinsertion: c, the successor of a, is taken out from between a and d
// and tried in each gap e -> f along the tour, from the gap after d on; the first gap
// that shortens the tour at all is taken.
#include "search/reinsertion.h"

#include "numbers/widest_float.h"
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
        widest_float x = static_cast<widest_float>(from_c[f]) - from_c[d] - from_e[f] - from_a[c] +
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

// The fast form walks positions of the view instead of links, and copies no row: a
// rejected subject costs only the gap tests. The gaps are the same, in the same order,
// and every x that is computed is made of the same six dist cells combined in the same
// order and precision (the link e -> f is read from edge_length, a copy of its cell),
// so the first negative x is the same one.
//
// Most gaps are far from shortening the tour, and a quick test in double precision
// passes over them: y = c_f + c_e - e_f + (a_d - c_d - a_c), where c_e is read from
// row c (dist is symmetric, so it equals the literal e_c). With every cell at most M
// in size, y lies within 16 M 2^-53 of the exact value of x and the extended sum
// within 2^-59 M of it, so y > M 2^-48 proves the extended x positive: the gap is not
// taken, exactly as the full test would decide. Any other gap gets the full test. The
// quick test is used only when dist is symmetric and M is finite and far from overflow
// (a NaN cell fails the comparison, and the full test decides).
namespace {
uint16_t move_a, move_c, move_d, move_e, move_f; // the last move found
bool quick_test;                                 // dist allows the quick test
double quick_margin;                             // M 2^-48
} // namespace

void prepare_fast_reinsertion() {
    const unsigned n = num_sites;
    bool symmetric = true;
    double largest = 0;
    for (unsigned i = 0; i < n; i++) {
        const double *row = dist_row(i);
        for (unsigned j = 0; j < n; j++) {
            // Below the diagonal each cell has been compared with its mirror already.
            if (j > i) symmetric = symmetric && row[j] == dist_row(j)[i];
            double size = row[j] < 0 ? -row[j] : row[j];
            if (size > largest) largest = size;
        }
    }
    quick_test = symmetric && largest <= 1e300;
    quick_margin = largest * 0x1p-48;
}

double fast_reinsert_site(uint16_t a) {
    const unsigned n = num_sites;
    const unsigned at = tour_position[a];
    const uint16_t c = tour_order[at + 1];
    const uint16_t d = tour_order[at + 2];
    const double *from_c = dist_row(c);
    const double *from_a = dist_row(a);
    const double c_d = from_c[d], a_c = from_a[c], a_d = from_a[d];
    const double fixed = a_d - c_d - a_c;
    const double margin = quick_test ? quick_margin : __builtin_inf();
    double c_e = from_c[d];
    // e runs from d to the site two before a again: the gap that ends at a is not tested.
    for (unsigned p = at + 2; p + 2 <= at + n; p++) {
        const uint16_t f = tour_order[p + 1];
        const double c_f = from_c[f];
        const double quick = c_f + c_e - edge_length[p] + fixed;
        c_e = c_f;
        if (quick > margin) continue;
        const uint16_t e = tour_order[p];
        widest_float x =
            static_cast<widest_float>(c_f) - c_d - edge_length[p] - a_c + a_d + dist_row(e)[c];
        if (x < 0) {
            move_a = a;
            move_c = c;
            move_d = d;
            move_e = e;
            move_f = f;
            return static_cast<double>(x);
        }
    }
    return NO_MOVE;
}

void write_reinsertion() {
    copy_tour(trial_next, tour_next);
    trial_next[move_a] = move_d;
    trial_next[move_e] = move_c;
    trial_next[move_c] = move_f;
}
