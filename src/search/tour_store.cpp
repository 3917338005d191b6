// The tour table: four fixed rows of site indices, the length of a tour, the steps
// between two sites, and the position view of the accepted tour.
#include "search/tour_store.h"

#include "numbers/widest_float.h"
#include "sites/distance_matrix.h"

#include <cstring>

// A tour is held as successor links, so lengths are sums over links and step counts are walks
// along them. The view unrolls tour_next into positions, and any write to tour_next leaves it
// stale until refresh_tour_view runs again.
uint16_t tour_table[4][MAX_SITES];
uint16_t tour_order[2 * MAX_SITES];
uint16_t tour_position[MAX_SITES];
double edge_length[2 * MAX_SITES];

void reset_tour_store() {
    std::memset(tour_table, 0, sizeof tour_table);
    std::memset(tour_order, 0, sizeof tour_order);
    std::memset(tour_position, 0, sizeof tour_position);
    std::memset(edge_length, 0, sizeof edge_length);
}

void copy_tour(uint16_t *to, const uint16_t *from) {
    std::memcpy(to, from, sizeof(uint16_t) * num_sites);
}

double tour_length(int row) {
    const uint16_t *next = tour_table[row];
    widest_float sum = 0;
    for (unsigned i = 0; i < num_sites; i++) sum += dist_row(i)[next[i]];
    return static_cast<double>(sum);
}

// Gives 0 when a equals b. Both must lie on one cycle of tour_next, or the walk never ends.
uint16_t steps_between(uint16_t a, uint16_t b) {
    uint16_t count = 0;
    for (uint16_t s = a; s != b; s = tour_next[s]) count++;
    return count;
}

void refresh_tour_view() {
    unsigned n = num_sites;
    uint16_t s = 0;
    for (unsigned p = 0; p < n; p++) {
        // With 4 sites and the tour 0, 2, 1, 3, tour_order becomes 0 2 1 3 0 2 1 3 and
        // tour_position[1] is 2.
        tour_order[p] = tour_order[p + n] = s;
        tour_position[s] = static_cast<uint16_t>(p);
        s = tour_next[s];
    }
    for (unsigned p = 0; p < n; p++) {
        const uint16_t here = tour_order[p];
        // At p = n - 1 the successor is site 0, so this entry holds the closing link.
        edge_length[p] = edge_length[p + n] = dist_row(here)[tour_next[here]];
    }
}
