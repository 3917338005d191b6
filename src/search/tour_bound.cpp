// The final tour's worth (tour_bound.h): its length in the run's own measure, and the
// shortest tour beside it, exact for an equally spaced grid, otherwise bounded from
// below by the Held-Karp bound.
//
// The bound: for weights pi on the sites, every tour is a 1-tree (a spanning tree of
// all sites but one, and two edges at that one) in which every site has two edges, so
// its length is at least the least 1-tree's under the distances c_ij + pi_i + pi_j,
// less twice the sum of pi. That holds for any pi; subgradient steps (raise pi where a
// site has more than two edges in the least 1-tree, lower it where it has one) only
// look for weights that make it large. The least 1-tree is the least spanning tree of
// all sites with, at its best leaf, that leaf's second-shortest edge added: the tree
// less the leaf is the least tree of the others, and the leaf's own edge is its
// shortest. The weights found are then evaluated once more: in whole numbers, exactly,
// when the distances are TSPLIB's whole numbers, and otherwise in doubles less a
// margin larger than every rounding the sums can meet.
#include "search/tour_bound.h"

#include "numbers/widest_float.h"
#include "search/tour_store.h"
#include "settings/run_settings.h"
#include "sites/distance_matrix.h"
#include "sites/layouts.h"
#include "sites/site_file.h"

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>

namespace {

// The subgradient steps: at most so many, periods of at least so many steps, and no
// step once it is this small a share of a tour's mean edge.
constexpr int MOST_STEPS = 500;
constexpr int LEAST_PATIENCE = 10;
constexpr double SMALLEST_FACTOR = 1e-6;
// The weights' grain for the exact evaluation in whole numbers: 2^-16.
constexpr double WEIGHT_GRAIN = 65536.0;
// Whole-number distances up to this are evaluated exactly.
constexpr double LARGEST_WHOLE = 2147483648.0;

// The distances of a file's sites in its own measure, n x n.
double judged[MAX_SITES * MAX_SITES];

// Scratch of the 1-tree, one entry a site.
struct one_tree_scratch {
    unsigned from[MAX_SITES];
    int degree[MAX_SITES];
};
one_tree_scratch scratch;

// The least 1-tree under weight(i, j) (any number type with exact comparisons of its
// own values): its total, with each site's count of edges in degree.
template <typename Number, typename Weight>
Number least_one_tree(unsigned n, Weight weight, int *degree) {
    // Prim's tree from site 0. The sites not yet in it are kept packed, each with its
    // key and the tree's site nearest to it, and each pass both lowers their keys by
    // the site just added and finds the nearest one.
    unsigned rest[MAX_SITES], rest_from[MAX_SITES];
    Number rest_key[MAX_SITES];
    unsigned left = n - 1;
    unsigned nearest = 0;
    for (unsigned k = 0; k < left; k++) {
        rest[k] = k + 1;
        rest_key[k] = weight(0, k + 1);
        rest_from[k] = 0;
        if (rest_key[k] < rest_key[nearest]) nearest = k;
    }
    for (unsigned i = 0; i < n; i++) degree[i] = 0;
    Number total = 0;
    while (left > 0) {
        unsigned next = rest[nearest];
        total += rest_key[nearest];
        scratch.from[next] = rest_from[nearest];
        degree[next]++;
        degree[rest_from[nearest]]++;
        left--;
        rest[nearest] = rest[left];
        rest_key[nearest] = rest_key[left];
        rest_from[nearest] = rest_from[left];
        nearest = 0;
        for (unsigned k = 0; k < left; k++) {
            Number w = weight(next, rest[k]);
            if (w < rest_key[k]) {
                rest_key[k] = w;
                rest_from[k] = next;
            }
            if (rest_key[k] < rest_key[nearest]) nearest = k;
        }
    }
    // The leaf whose second-shortest edge is the longest closes the 1-tree.
    bool found = false;
    Number best = 0;
    unsigned best_leaf = 0, best_other = 0;
    for (unsigned v = 0; v < n; v++) {
        if (degree[v] != 1) continue;
        unsigned neighbour = v == 0 ? n : scratch.from[v];
        if (v == 0) // site 0 is a leaf: its neighbour is the one that came from it
            for (unsigned j = 1; j < n; j++)
                if (scratch.from[j] == 0) neighbour = j;
        bool any = false;
        Number second = 0;
        unsigned other = 0;
        for (unsigned j = 0; j < n; j++) {
            if (j == v || j == neighbour) continue;
            Number w = weight(v, j);
            if (!any || w < second) {
                any = true;
                second = w;
                other = j;
            }
        }
        if (any && (!found || best < second)) {
            found = true;
            best = second;
            best_leaf = v;
            best_other = other;
        }
    }
    total += best;
    degree[best_leaf]++;
    degree[best_other]++;
    return total;
}

// The 1-tree's bound under pi, in doubles (for the steps).
double step_bound(const double *matrix, unsigned n, const double *pi, int *degree) {
    auto weight = [&](unsigned i, unsigned j) { return matrix[i * n + j] + pi[i] + pi[j]; };
    double total = least_one_tree<double>(n, weight, degree);
    double sum = 0;
    for (unsigned i = 0; i < n; i++) sum += pi[i];
    return total - 2 * sum;
}

// Whether every distance is a whole number small enough for the exact evaluation.
bool whole_distances(const double *matrix, unsigned n) {
    for (unsigned k = 0; k < n * n; k++)
        if (!(matrix[k] >= 0 && matrix[k] <= LARGEST_WHOLE) || matrix[k] != std::floor(matrix[k]))
            return false;
    return true;
}

// The bound under pi, evaluated so that no rounding lifts it: exactly in whole numbers
// (pi taken to the grain; the bound of whole-number tours rounded up), or in doubles
// less a margin above every rounding of the weights and the sums.
double rigorous_bound(const double *matrix, unsigned n, const double *pi) {
    double largest_pi = 0, largest_c = 0;
    for (unsigned i = 0; i < n; i++) largest_pi = std::fmax(largest_pi, std::fabs(pi[i]));
    for (unsigned k = 0; k < n * n; k++) largest_c = std::fmax(largest_c, std::fabs(matrix[k]));
    if (whole_distances(matrix, n) && largest_pi <= LARGEST_WHOLE) {
        int64_t grained[MAX_SITES];
        int64_t sum = 0;
        for (unsigned i = 0; i < n; i++) {
            grained[i] = std::llround(pi[i] * WEIGHT_GRAIN);
            sum += grained[i];
        }
        const int64_t grain = static_cast<int64_t>(WEIGHT_GRAIN);
        auto weight = [&](unsigned i, unsigned j) {
            return static_cast<int64_t>(matrix[i * n + j]) * grain + grained[i] + grained[j];
        };
        int64_t total = least_one_tree<int64_t>(n, weight, scratch.degree) - 2 * sum;
        // Every tour is a whole number at least total / grain: rounded up.
        int64_t whole = total / grain;
        if (whole * grain < total) whole++;
        return static_cast<double>(whole);
    }
    double bound = step_bound(matrix, n, pi, scratch.degree);
    double margin = 4.0 * DBL_EPSILON * (n + 2.0) * (n + 2.0) * (largest_c + 2 * largest_pi);
    return bound - margin;
}

} // namespace

double held_karp_bound(const double *matrix, unsigned n, double upper) {
    double pi[MAX_SITES] = {};
    double best_pi[MAX_SITES] = {};
    double previous[MAX_SITES] = {};
    int *degree = scratch.degree;
    // The steps: a first period of n/2 in which the step doubles while the bound rises,
    // then periods that halve the step and the period, a period doubled when its last
    // step still raised the bound; the step starts at a hundredth of a tour's mean edge.
    double size = upper / n * 0.01;
    int period = n / 2 > LEAST_PATIENCE ? static_cast<int>(n / 2) : LEAST_PATIENCE;
    bool first_period = true;
    double best = step_bound(matrix, n, pi, degree);
    for (unsigned i = 0; i < n; i++) previous[i] = degree[i] - 2;
    int steps = 0;
    while (period > 0 && size > upper * SMALLEST_FACTOR / n && steps < MOST_STEPS) {
        bool raised = false;
        for (int p = 0; p < period && steps < MOST_STEPS; p++, steps++) {
            double norm = 0;
            for (unsigned i = 0; i < n; i++)
                norm += static_cast<double>((degree[i] - 2) * (degree[i] - 2));
            if (norm == 0) return rigorous_bound(matrix, n, best_pi); // the 1-tree is a tour
            // A little of the step before keeps the steps from zigzagging.
            for (unsigned i = 0; i < n; i++) {
                pi[i] += size * (0.7 * (degree[i] - 2) + 0.3 * previous[i]);
                previous[i] = degree[i] - 2;
            }
            double bound = step_bound(matrix, n, pi, degree);
            raised = bound > best;
            if (raised) {
                best = bound;
                for (unsigned i = 0; i < n; i++) best_pi[i] = pi[i];
                if (first_period) size *= 2;
                if (p == period - 1) period *= 2;
            } else if (first_period && p > period / 2) {
                first_period = false;
                p = 0;
                size *= 0.75;
            }
        }
        first_period = false;
        size /= 2;
        period /= 2;
    }
    return rigorous_bound(matrix, n, best_pi);
}

double judged_distance(unsigned a, unsigned b) {
    if (site_file.count == 0) return dist_row(a)[b];
    const double *p = site_file.xy[a], *q = site_file.xy[b];
    if (site_file.metric == METRIC_STRAIGHT) return site_distance(p[0], p[1], q[0], q[1]);
    double dx = p[0] - q[0], dy = p[1] - q[1];
    double squared = dx * dx + dy * dy;
    if (site_file.metric == METRIC_EUC_2D) return std::floor(std::sqrt(squared) + 0.5);
    if (site_file.metric == METRIC_CEIL_2D) return std::ceil(std::sqrt(squared));
    // ATT: a pseudo-Euclidean distance, rounded up to the next whole number.
    double r = std::sqrt(squared / 10.0);
    double t = std::floor(r + 0.5);
    return t < r ? t + 1 : t;
}

double grid_shortest_tour() {
    if (site_file.count != 0 || layout != 'G') return 0;
    unsigned k = 3;
    while (k * k < num_sites) k++;
    if (k * k != num_sites || !(k == 3 || k == 5 || k == 6 || k == 9 || k == 11)) return 0;
    // k x k sites at spacing s: k^2 s when k^2 is even, else one diagonal step.
    double spacing = WORKING_SQUARE / (k - 1);
    double steps = (k * k) % 2 == 0 ? k * k : k * k - 1 + std::sqrt(2.0);
    return steps * spacing;
}

void assess_tour(tour_assessment *assessment) {
    unsigned n = num_sites;
    const double *matrix = dist;
    if (site_file.count != 0) {
        for (unsigned i = 0; i < n; i++)
            for (unsigned j = 0; j < n; j++)
                judged[i * n + j] = i == j ? 0.0 : judged_distance(i, j);
        matrix = judged;
    }
    widest_float sum = 0;
    for (unsigned i = 0; i < n; i++) sum += matrix[i * n + tour_next[i]];
    assessment->length = static_cast<double>(sum);
    assessment->shortest = grid_shortest_tour();
    assessment->exact = assessment->shortest > 0;
    if (!assessment->exact) assessment->shortest = held_karp_bound(matrix, n, assessment->length);
}

void describe_assessment(const tour_assessment &assessment, char *buffer, size_t size) {
    double length = assessment.length, shortest = assessment.shortest;
    if (assessment.exact) {
        if (length - shortest <= 1e-9 * shortest)
            std::snprintf(buffer, size, "the shortest tour");
        else
            std::snprintf(buffer, size, "%.1f %% above the shortest tour",
                          (length - shortest) / shortest * 100);
        return;
    }
    if (!(shortest > 0)) {
        std::snprintf(buffer, size, "no bound on the shortest tour");
        return;
    }
    if (length <= shortest) {
        std::snprintf(buffer, size, "the shortest tour");
        return;
    }
    // Rounded up, and a hair more than the division's own rounding: "at most".
    double tenths = std::ceil((length * (1 + 1e-12) - shortest) / shortest * 1000);
    std::snprintf(buffer, size, "at most %.1f %% above the shortest tour", tenths / 10);
}
