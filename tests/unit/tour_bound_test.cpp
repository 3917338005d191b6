// The bound on the shortest tour: never above it (worked out exactly by dynamic
// programming over small random instances, and by the formula for the equally spaced
// grids), close to it, and the words the closing title gives it.
#include "test_device.h"

#include "run/run_sequence.h"
#include "search/search_schedule.h"
#include "search/tour_bound.h"
#include "search/tour_store.h"
#include "sites/distance_matrix.h"
#include "sites/layouts.h"
#include "sites/site_file.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The shortest tour through n sites by dynamic programming over the subsets that hold
// site 0's first step (n at most 14).
double shortest_tour(const std::vector<double> &d, unsigned n) {
    const unsigned full = 1u << (n - 1);
    std::vector<double> best(static_cast<size_t>(full) * (n - 1), HUGE_VAL);
    for (unsigned j = 1; j < n; j++) best[(1u << (j - 1)) * (n - 1) + (j - 1)] = d[j];
    for (unsigned set = 1; set < full; set++)
        for (unsigned j = 1; j < n; j++) {
            if (!(set & (1u << (j - 1)))) continue;
            double here = best[static_cast<size_t>(set) * (n - 1) + (j - 1)];
            if (here == HUGE_VAL) continue;
            for (unsigned k = 1; k < n; k++) {
                if (set & (1u << (k - 1))) continue;
                unsigned next = set | (1u << (k - 1));
                double &slot = best[static_cast<size_t>(next) * (n - 1) + (k - 1)];
                slot = std::fmin(slot, here + d[j * n + k]);
            }
        }
    double shortest = HUGE_VAL;
    for (unsigned j = 1; j < n; j++)
        shortest =
            std::fmin(shortest, best[static_cast<size_t>(full - 1) * (n - 1) + (j - 1)] + d[j * n]);
    return shortest;
}

// The length of the tour 0, 1, ..., n - 1: an upper bound to start the steps from.
double plain_tour(const std::vector<double> &d, unsigned n) {
    double length = 0;
    for (unsigned i = 0; i < n; i++) length += d[i * n + (i + 1) % n];
    return length;
}

std::vector<double> matrix_of(const std::vector<double> &xy, unsigned n, bool rounded) {
    std::vector<double> d(n * n);
    for (unsigned i = 0; i < n; i++)
        for (unsigned j = 0; j < n; j++) {
            double e = std::hypot(xy[2 * i] - xy[2 * j], xy[2 * i + 1] - xy[2 * j + 1]);
            d[i * n + j] = rounded ? std::floor(e + 0.5) : e;
        }
    return d;
}

// Hundreds of random instances of 9 to 13 sites, on a straight line's distance and on
// whole numbers, some with sites on top of each other: the bound never exceeds the
// shortest tour, and mostly comes close to it.
TEST(TourBound, NeverAboveTheShortestTourOfSmallInstances) {
    std::mt19937 random(31);
    int close = 0, instances = 0;
    double worst = 0;
    for (int instance = 0; instance < 400; instance++) {
        unsigned n = 9 + instance % 5;
        bool rounded = instance % 2 == 1;
        std::vector<double> xy(2 * n);
        for (double &v : xy)
            v = static_cast<double>(random() % (rounded ? 1000 : 100000)) / (rounded ? 1 : 997.0);
        if (instance % 7 == 0) xy[2] = xy[0], xy[3] = xy[1]; // two sites at one point
        std::vector<double> d = matrix_of(xy, n, rounded);
        double shortest = shortest_tour(d, n);
        double bound = held_karp_bound(d.data(), n, plain_tour(d, n));
        ASSERT_LE(bound, shortest) << "instance " << instance;
        if (rounded) {
            EXPECT_EQ(bound, std::floor(bound)) << "a bound on whole numbers is whole";
        }
        worst = std::fmax(worst, (shortest - bound) / shortest);
        close += (shortest - bound) / shortest < 0.02;
        instances++;
    }
    // The Held-Karp bound's own gap on instances this small is mostly below 2 %.
    EXPECT_GT(close, instances * 8 / 10) << "worst gap " << worst;
}

class TourBoundRun : public ::testing::Test {
  protected:
    void SetUp() override { reset_test_device(); }
    void TearDown() override { reset_run(); }
};

// The equally spaced grids have their exact shortest tour; the bound of every grid,
// spaced equally or not, never exceeds it (the uneven grids' shortest tour is the
// even formula's to within their 0.01 steps) and comes within 2 % of it (an odd
// grid's diagonal step is what a 1-tree cannot see: 1.6 % of the tour at 5 x 5).
TEST_F(TourBoundRun, GridsHaveTheirShortestTour) {
    const struct {
        unsigned k;
        double shortest;
    } grids[] = {{3, (8 + std::sqrt(2.0)) * 10},
                 {5, (24 + std::sqrt(2.0)) * 5},
                 {6, 36 * 4.0},
                 {9, (80 + std::sqrt(2.0)) * 2.5},
                 {11, (120 + std::sqrt(2.0)) * 2}};
    for (const auto &grid : grids) {
        ASSERT_EQ(prepare_run('G', static_cast<uint16_t>(grid.k * grid.k), 1), RUN_GOES_ON);
        EXPECT_DOUBLE_EQ(grid_shortest_tour(), grid.shortest) << grid.k;
        double bound = held_karp_bound(dist, num_sites, initial_distance);
        EXPECT_LE(bound, grid.shortest) << grid.k;
        EXPECT_GT(bound, grid.shortest * 0.98) << grid.k;
    }
    for (unsigned k : {4u, 7u, 8u, 10u, 12u, 13u, 14u, 15u}) {
        ASSERT_EQ(prepare_run('G', static_cast<uint16_t>(k * k), 1), RUN_GOES_ON);
        EXPECT_EQ(grid_shortest_tour(), 0.0) << k << ": unevenly spaced";
        double spacing = 20.0 / (k - 1);
        double even = (k * k % 2 == 0 ? k * k : k * k - 1 + std::sqrt(2.0)) * spacing;
        double bound = held_karp_bound(dist, num_sites, initial_distance);
        EXPECT_LE(bound, even + 0.01 * k * k) << k;
        EXPECT_GT(bound, even * 0.98) << k;
    }
}

std::string fixture_text(const std::string &name) {
    std::ifstream file(std::string(QUORVANE_FIXTURES) + "/sites/" + name, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// The tour of a TSPLIB tour file: its TOUR_SECTION, numbered from 1, as site indices.
std::vector<unsigned> tour_of(const std::string &text) {
    std::vector<unsigned> order;
    std::istringstream lines(text.substr(text.find("TOUR_SECTION")));
    std::string word;
    lines >> word;
    for (long node; lines >> node && node > 0;) order.push_back(static_cast<unsigned>(node - 1));
    return order;
}

// Problem files written for these tests, each with its shortest tour: small random
// ones proved by dynamic programming here, grids whose every edge is at least the
// spacing's (52, 100 and 200 sites, one in each of TSPLIB's distances), and 150 sites
// in convex position, whose shortest tour is their order round the ellipse. Each is
// read through the run's own set-up; the bound, in the file's distance, never exceeds
// the shortest tour and comes within 1 % of it.
TEST_F(TourBoundRun, WrittenFixturesWithTheirShortestTours) {
    const struct {
        const char *name;
        double shortest; // -1: the file's order round the ellipse
        bool small;
    } fixtures[] = {{"twelve", 3000, true},  {"ceil13", 1590, true},   {"att11", 6557, true},
                    {"grid52", 2600, false}, {"grid100", 3700, false}, {"grid200", 5800, false},
                    {"ring150", -1, false}};
    for (const auto &fixture : fixtures) {
        bool plain = fixture.shortest < 0;
        std::string path =
            std::string(QUORVANE_FIXTURES) + "/sites/" + fixture.name + (plain ? ".txt" : ".tsp");
        ASSERT_EQ(prepare_run('R', 81, 1, path.c_str()), RUN_GOES_ON) << fixture.name;
        unsigned n = num_sites;
        std::vector<unsigned> order;
        if (plain) {
            for (unsigned s = 0; s < n; s++) order.push_back(s);
        } else {
            order = tour_of(fixture_text(std::string(fixture.name) + ".opt.tour"));
        }
        ASSERT_EQ(order.size(), n) << fixture.name;
        std::vector<double> d(n * n);
        for (unsigned i = 0; i < n; i++)
            for (unsigned j = 0; j < n; j++) d[i * n + j] = i == j ? 0 : judged_distance(i, j);
        double length = 0;
        for (unsigned k = 0; k < n; k++) length += d[order[k] * n + order[(k + 1) % n]];
        if (!plain) {
            EXPECT_EQ(length, fixture.shortest) << fixture.name;
        }
        if (fixture.small) {
            EXPECT_EQ(shortest_tour(d, n), length) << fixture.name;
        }
        double bound = held_karp_bound(d.data(), n, length * 1.05);
        EXPECT_LE(bound, length) << fixture.name;
        EXPECT_GE(bound, length * 0.99) << fixture.name;
        // The closing title's words for this shortest tour.
        for (unsigned k = 0; k < n; k++)
            tour_next[order[k]] = static_cast<uint16_t>(order[(k + 1) % n]);
        tour_assessment assessment;
        assess_tour(&assessment);
        EXPECT_DOUBLE_EQ(assessment.length, length) << fixture.name;
        char words[96];
        describe_assessment(assessment, words, sizeof words);
        EXPECT_TRUE(std::strcmp(words, "the shortest tour") == 0 ||
                    std::strncmp(words, "at most 0.", 10) == 0 ||
                    std::strcmp(words, "at most 1.0 % above the shortest tour") == 0)
            << fixture.name << ": " << words;
    }
}

TEST_F(TourBoundRun, TheTitlesWords) {
    struct {
        tour_assessment assessment;
        const char *words;
    } cases[] = {
        {{147.2, 144, true}, "2.2 % above the shortest tour"},
        {{144 + 1e-12, 144, true}, "the shortest tour"},
        {{104.05, 100, false}, "at most 4.1 % above the shortest tour"},
        {{104.11, 100, false}, "at most 4.2 % above the shortest tour"}, // rounded up
        {{7542, 7542, false}, "the shortest tour"},                      // proved
        {{7543, 7542, false}, "at most 0.1 % above the shortest tour"},
    };
    for (const auto &c : cases) {
        char words[96];
        describe_assessment(c.assessment, words, sizeof words);
        EXPECT_STREQ(words, c.words);
    }
}
} // namespace
