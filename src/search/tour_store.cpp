// The tour table: four fixed rows of site indices, and the length of a tour.
#include "search/tour_store.h"

#include "sites/distance_matrix.h"

#include <cstring>

uint16_t tour_table[4][MAX_SITES];

void copy_tour(uint16_t *to, const uint16_t *from) {
    std::memcpy(to, from, sizeof(uint16_t) * num_sites);
}

double tour_length(int row) {
    const uint16_t *next = tour_table[row];
    long double sum = 0;
    for (unsigned i = 0; i < num_sites; i++) sum += dist_row(i)[next[i]];
    return static_cast<double>(sum);
}

uint16_t steps_between(uint16_t a, uint16_t b) {
    uint16_t count = 0;
    for (uint16_t s = a; s != b; s = tour_next[s]) count++;
    return count;
}
