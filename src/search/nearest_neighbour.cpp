// Nearest-neighbour construction: from the site reached last, always on to the
// nearest unvisited site (the lowest index among equals), then back to the start.
#include "search/nearest_neighbour.h"

#include "numbers/widest_float.h"
#include "search/tour_store.h"
#include "sites/distance_matrix.h"

#include <bit>
#include <cstring>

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
    double result = static_cast<double>(static_cast<widest_float>(length) - best_start_length);
    if (length < best_start_length) best_start_length = length;
    return result;
}

// The fast form. The literal scan picks, among the unvisited sites j with
// dist[current][j] below NO_NEIGHBOUR, the one first in the order of (distance,
// index): the strict less-than lets no later index displace an equal distance. Each
// site keeps the NEAREST_KEPT sites first in that order (itself left out, as it is
// always visited when it is the current site), so the first unvisited entry of the
// list is the literal pick. When every entry is visited, the scan goes over the
// unvisited sites only, in index order with the same strict test; that happens late
// in a tour, when few are left. A construction depends only on its start site and
// dist, so a start site met again in this search gives the length it gave before;
// against best_start_length, which is no longer than that length since then, its
// result is at least 0 and can never be accepted, so its tour is not rebuilt.
namespace {

constexpr unsigned NEAREST_KEPT = 16;
constexpr unsigned WORDS = (MAX_SITES + 63) / 64;

uint16_t nearest_list[MAX_SITES][NEAREST_KEPT];
uint8_t nearest_count[MAX_SITES]; // NEAREST_KEPT, or all the sites below NO_NEIGHBOUR
double start_length[MAX_SITES];
bool start_built[MAX_SITES];
uint64_t unvisited[WORDS]; // one bit a site

// Scan of the unvisited sites in index order, as the literal scan makes it.
unsigned scan_unvisited(const double *row, double &best) {
    unsigned nearest = 0;
    best = NO_NEIGHBOUR;
    for (unsigned w = 0; w < WORDS; w++) {
        for (uint64_t bits = unvisited[w]; bits != 0; bits &= bits - 1) {
            unsigned j = w * 64 + static_cast<unsigned>(std::countr_zero(bits));
            if (row[j] < best) {
                best = row[j];
                nearest = j;
            }
        }
    }
    return nearest;
}

} // namespace

void prepare_fast_construction() {
    const unsigned n = num_sites;
    for (unsigned i = 0; i < n; i++) {
        const double *row = dist_row(i);
        uint16_t *list = nearest_list[i];
        unsigned count = 0;
        // Sites come in index order, so a site goes after every kept one at the same
        // distance; when the list is full it enters only if strictly nearer than the last.
        for (unsigned j = 0; j < n; j++) {
            if (j == i || !(row[j] < NO_NEIGHBOUR)) continue;
            if (count == NEAREST_KEPT && !(row[j] < row[list[count - 1]])) continue;
            unsigned at = count < NEAREST_KEPT ? count++ : count - 1;
            while (at > 0 && row[j] < row[list[at - 1]]) {
                list[at] = list[at - 1];
                at--;
            }
            list[at] = static_cast<uint16_t>(j);
        }
        nearest_count[i] = static_cast<uint8_t>(count);
        start_built[i] = false;
    }
}

void reset_constructions() {
    best_start_length = 0;
    std::memset(start_built, 0, sizeof start_built);
}

double fast_nearest_neighbour_tour(uint16_t start) {
    double length;
    if (start != 0 && start_built[start]) {
        length = start_length[start];
    } else {
        const unsigned n = num_sites;
        for (unsigned w = 0; w < WORDS; w++) {
            unsigned low = w * 64;
            unsigned in_word = n > low ? n - low : 0;
            unvisited[w] = in_word >= 64 ? ~uint64_t{0} : (uint64_t{1} << in_word) - 1;
        }
        unvisited[start / 64] &= ~(uint64_t{1} << (start % 64));
        unsigned current = start;
        for (;;) {
            const uint16_t *list = nearest_list[current];
            const unsigned count = nearest_count[current];
            unsigned nearest = MAX_SITES;
            for (unsigned t = 0; t < count; t++) {
                unsigned j = list[t];
                if (unvisited[j / 64] >> (j % 64) & 1) {
                    nearest = j;
                    break;
                }
            }
            if (nearest == MAX_SITES) {
                // A short list holds every site below NO_NEIGHBOUR: none is left.
                if (count < NEAREST_KEPT) break;
                double best;
                nearest = scan_unvisited(dist_row(current), best);
                if (best == NO_NEIGHBOUR) break;
            }
            trial_next[current] = static_cast<uint16_t>(nearest);
            unvisited[nearest / 64] &= ~(uint64_t{1} << (nearest % 64));
            current = nearest;
        }
        trial_next[current] = start;
        length = tour_length(TRIAL_NEXT);
        if (start == 0) return length;
        start_length[start] = length;
        start_built[start] = true;
    }
    double result = static_cast<double>(static_cast<widest_float>(length) - best_start_length);
    if (length < best_start_length) best_start_length = length;
    return result;
}
