// Tours and moves: the tour table, nearest-neighbour construction, reinsertion and
// reversal, on small crafted layouts and distance tables.
#include "test_device.h"

#include "numbers/widest_float.h"
#include "search/nearest_neighbour.h"
#include "search/reinsertion.h"
#include "search/reversal.h"
#include "search/tour_store.h"
#include "sites/distance_matrix.h"
#include "sites/layouts.h"
#include "sites/normalisation.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// Places random sites and makes the first tour the accepted one; returns its length.
double first_tour(unsigned n, uint16_t seed) {
    place_sites('R', n, seed);
    nearest_neighbour_tour(0);
    // The construction leaves its tour in trial_next. The length below, and the moves tested with
    // this helper, start from tour_next, so the tour has to be copied over first.
    copy_tour(tour_next, trial_next);
    return tour_length(TOUR_NEXT);
}

// These tests set up shared globals directly (num_sites, dist, best_start_length, the tour
// tables), so each one begins with a reset instead of relying on what the last one left.
class Tours : public ::testing::Test {
  protected:
    void SetUp() override { reset_test_device(); }
};

TEST_F(Tours, LengthIsTheSumOfSuccessorDistances) {
    place_sites('R', 30, 5);
    set_tour({0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14,
              15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29});
    // The comparison below is exact, so the sum is kept in widest_float and rounded to double only
    // once, at the end.
    widest_float sum = 0;
    for (unsigned i = 0; i + 1 < 30; i++) sum += dist_row(i)[i + 1];
    sum += dist_row(29)[0];
    EXPECT_EQ(tour_length(TOUR_NEXT), static_cast<double>(sum));
}

TEST_F(Tours, StepsBetween) {
    num_sites = 9;
    set_tour({0, 5, 3, 8, 1, 7, 2, 6, 4});
    for (uint16_t a = 0; a < 9; a++) {
        EXPECT_EQ(steps_between(a, a), 0);
        EXPECT_EQ(steps_between(a, tour_next[a]), 1);
        // Going back from a's successor takes the rest of the round: 9 - 1 = 8 steps.
        EXPECT_EQ(steps_between(tour_next[a], a), 8);
        for (uint16_t b = 0; b < 9; b++) {
            if (a != b) {
                EXPECT_EQ(steps_between(a, b) + steps_between(b, a), 9);
            }
        }
    }
    // 5 -> 3 -> 8 -> 1 is three steps.
    EXPECT_EQ(steps_between(5, 1), 3);
}

TEST_F(Tours, NearestNeighbourBreaksTiesToTheLowestSite) {
    // The 3 x 3 grid: from site 0 both 1 and 3 are 10 away; 1 wins, and so on.
    place_sites('G', 9);
    double length = nearest_neighbour_tour(0);
    // Indexed by site, not by position in the tour: entry 5 is 4 and entry 4 is 3, because the
    // tour turns back along the middle row.
    const uint16_t expected[9] = {1, 2, 5, 6, 3, 4, 7, 8, 0};
    // 0 -> 1 -> 2 -> 5 -> 4 -> 3 -> 6 -> 7 -> 8 -> 0
    EXPECT_EQ(std::memcmp(trial_next, expected, sizeof expected), 0);
    EXPECT_EQ(length, tour_length(TRIAL_NEXT));
    for (unsigned j = 0; j < 9; j++) EXPECT_EQ(site_mark[j], 1);
}

TEST_F(Tours, ConstructionAgainstTheBestSoFar) {
    place_sites('R', 60, 31);
    double first = nearest_neighbour_tour(0);
    best_start_length = first;
    EXPECT_EQ(nearest_neighbour_tour(0), first) << "start 0 gives the plain length";
    EXPECT_EQ(best_start_length, first);
    for (uint16_t start = 1; start < 60; start++) {
        // Read before the call, which lowers best_start_length when the new tour is shorter. For a
        // start other than 0 the result is the new length minus this earlier value, so it is
        // negative for an improvement.
        double before = best_start_length;
        double result = nearest_neighbour_tour(start);
        double length = tour_length(TRIAL_NEXT);
        ASSERT_TRUE(is_single_cycle(trial_next));
        ASSERT_EQ(result, static_cast<double>(static_cast<widest_float>(length) - before));
        ASSERT_EQ(best_start_length, length < before ? length : before);
    }
}

TEST_F(Tours, EqualConstructionReturnsZero) {
    place_sites('R', 20, 8);
    nearest_neighbour_tour(3);
    // The length is measured from the table because the call above, with a start other than 0,
    // returns a difference and not a length.
    best_start_length = tour_length(TRIAL_NEXT);
    double before = best_start_length;
    EXPECT_EQ(nearest_neighbour_tour(3), 0.0);
    EXPECT_EQ(best_start_length, before);
}

// Four sites with distances chosen by hand; rows are sites 0..3.
TEST_F(Tours, ReinsertionTakesTheFirstShorteningGapOnly) {
    // Tour 0 -> 1 -> 2 -> 3 -> 4 -> 0; a = 0 moves c = 1 (d = 2).
    // Gaps tested: 2->3 then 3->4; the gap 4->0 ends at a and is not tested.
    std::vector<double> d(25, 5.0);
    for (int i = 0; i < 5; i++) d[i * 5 + i] = 0;
    // Writes both directions, since the formula below relies on symmetry to cancel d12 against
    // d21.
    auto set = [&](int i, int j, double v) { d[i * 5 + j] = d[j * 5 + i] = v; };
    // Gap 2->3: x = d13 - d12 - d23 - d01 + d02 + d21 = d13 - d23 - d01 + d02.
    set(1, 3, 5.0);
    set(2, 3, 5.0);
    set(0, 1, 5.0);
    set(0, 2, 5.0 - 0.0005); // x = -0.0005: negative but above the threshold
    set(1, 4, 1.0);          // the gap 3->4 would be far better
    num_sites = 5;
    dist = static_cast<double *>(std::malloc(sizeof(double) * 25));
    std::memcpy(dist, d.data(), sizeof(double) * 25);
    set_tour({0, 1, 2, 3, 4});
    // The gap 3->4 would give 5 + 1 - 5 - 5 - 5 + 4.9995 = -4.0005. A result between -0.001 and 0
    // therefore shows that the search stopped at the first gap that shortens the tour, however
    // little.
    double x = reinsert_site(0);
    EXPECT_LT(x, 0.0);
    EXPECT_GT(x, -0.001);
    // 0 -> 2 -> 1 -> 3 -> 4 -> 0
    EXPECT_EQ(trial_next[0], 2);
    EXPECT_EQ(trial_next[2], 1);
    EXPECT_EQ(trial_next[1], 3);
    EXPECT_EQ(tour_next[0], 1) << "tour_next is never changed";
}

TEST_F(Tours, ReinsertionSkipsAZeroChange) {
    std::vector<double> d(25, 5.0);
    for (int i = 0; i < 5; i++) d[i * 5 + i] = 0;
    num_sites = 5;
    dist = static_cast<double *>(std::malloc(sizeof(double) * 25));
    std::memcpy(dist, d.data(), sizeof(double) * 25);
    set_tour({0, 1, 2, 3, 4});
    // Every distance equal: every gap gives exactly 0, none is taken.
    EXPECT_EQ(reinsert_site(0), NO_MOVE);
    // Without a move, trial_next still holds a whole tour, equal to the accepted one.
    EXPECT_EQ(std::memcmp(trial_next, tour_next, sizeof(uint16_t) * 5), 0);
    // Make the second gap (3 -> 4) shorten: d(1,4) small.
    dist[1 * 5 + 4] = dist[4 * 5 + 1] = 4.0;
    double x = reinsert_site(0);
    // d31 + d14 - d34 - d01 - d12 + d02 = 5 + 4 - 5 - 5 - 5 + 5 = -1. The gap 2->3 still gives 0
    // and is passed over, so the tour becomes 0 -> 2 -> 3 -> 1 -> 4 -> 0.
    EXPECT_EQ(x, -1.0);
    EXPECT_EQ(trial_next[3], 1);
    EXPECT_EQ(trial_next[1], 4);
    EXPECT_EQ(trial_next[0], 2);
}

TEST_F(Tours, ReinsertionMovesTheSuccessorAndKeepsACycle) {
    double before = first_tour(9, 17);
    for (uint16_t a = 0; a < 9; a++) {
        // Each move starts from the same accepted tour, as only trial_next is rewritten, so the
        // length taken before the loop stays valid for every a.
        double x = reinsert_site(a);
        ASSERT_TRUE(is_single_cycle(trial_next));
        if (x == NO_MOVE) {
            ASSERT_EQ(std::memcmp(trial_next, tour_next, sizeof(uint16_t) * 9), 0);
            continue;
        }
        ASSERT_LT(x, 0.0);
        ASSERT_EQ(trial_next[a], tour_next[tour_next[a]]) << "a now leads to d";
        // Compared with a tolerance because x comes from the few changed edges, while the lengths
        // are sums over the whole tour and round differently.
        ASSERT_NEAR(tour_length(TRIAL_NEXT) - before, x, 1e-9);
    }
}

TEST_F(Tours, ReversalOfTwoSitesSwapsThem) {
    place_sites('R', 9, 23);
    set_tour({0, 1, 2, 3, 4, 5, 6, 7, 8});
    // The third argument is the number of steps from a to b, here 3, so the k - 1 = 2 sites
    // strictly between them are reversed.
    double change = reverse_segment(2, 5, 3);
    // 2 -> 3 -> 4 -> 5 becomes 2 -> 4 -> 3 -> 5.
    EXPECT_EQ(trial_next[2], 4);
    EXPECT_EQ(trial_next[4], 3);
    EXPECT_EQ(trial_next[3], 5);
    // Only the two end edges count: 2-3 and 4-5 go, 2-4 and 3-5 come. The edge 3-4 is merely
    // walked the other way, at the same distance.
    widest_float expected = static_cast<widest_float>(dist_row(3)[5]) - dist_row(4)[5] -
                            dist_row(2)[3] + dist_row(2)[4];
    EXPECT_EQ(change, static_cast<double>(expected));
    // After a reversal site_mark holds predecessors, whereas the construction leaves 1 in it for
    // each site.
    EXPECT_EQ(site_mark[5], 3) << "predecessor of b is the old successor of a";
    EXPECT_EQ(site_mark[trial_next[2]], 2);
}

TEST_F(Tours, ReversalOfEverythingButTheEnds) {
    double before = first_tour(40, 3);
    for (uint16_t a = 0; a < 40; a++) {
        for (uint16_t b = 0; b < 40; b++) {
            uint16_t k = steps_between(a, b);
            // Fewer than three steps leave at most one site between a and b, so there is nothing
            // to reverse; a == b gives 0 and is skipped here too.
            if (k < 3) continue;
            double change = reverse_segment(a, b, k);
            ASSERT_TRUE(is_single_cycle(trial_next));
            unsigned differing = 0;
            for (unsigned i = 0; i < 40; i++) differing += trial_next[i] != tour_next[i];
            // The successors that change are those of a and of the k - 1 sites between: reversing
            // between 2 and 5 in 2 -> 3 -> 4 -> 5 changes those of 2, 3 and 4, which is k = 3.
            ASSERT_EQ(differing, k) << a << " " << b;
            ASSERT_EQ(site_mark[b], tour_next[a]);
            ASSERT_NEAR(tour_length(TRIAL_NEXT) - before, change, 1e-9);
        }
    }
}

} // namespace
