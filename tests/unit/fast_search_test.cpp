// The fast forms of the search against the literal ones: each fast construction and
// move on its own, over every start site, subject and pair of ends of small layouts;
// then whole searches side by side over a table of layouts and seeds, agreeing on
// every candidate's result, every accepted tour and everything the search leaves.
#include "test_device.h"

#include "machine/screen.h"
#include "run/run_sequence.h"
#include "schedule/search_loop.h"
#include "search/nearest_neighbour.h"
#include "search/reinsertion.h"
#include "search/reversal.h"
#include "search/search_schedule.h"
#include "search/tour_store.h"
#include "sites/distance_matrix.h"
#include "sites/layouts.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

namespace {

std::vector<uint16_t> tour_of(const uint16_t *next) {
    return {next, next + num_sites};
}

// A random valid tour in tour_next (the generator's own sequence, so it is fixed).
void shuffle_tour() {
    std::vector<unsigned> order(num_sites);
    for (unsigned i = 0; i < num_sites; i++) order[i] = i;
    for (unsigned i = num_sites - 1; i > 0; i--)
        std::swap(order[i], order[next_random() % (i + 1)]);
    for (unsigned i = 0; i < num_sites; i++) tour_next[order[i]] = order[(i + 1) % num_sites];
}

struct layout_case {
    char layout;
    unsigned sites;
    uint16_t seed;
};

void PrintTo(const layout_case &k, std::ostream *out) {
    *out << "L:" << k.layout << " N:" << k.sites << " seed " << k.seed;
}

std::string case_name(const ::testing::TestParamInfo<layout_case> &info) {
    return std::string(1, info.param.layout) + std::to_string(info.param.sites) + "_seed" +
           std::to_string(info.param.seed);
}

class FastForms : public ::testing::TestWithParam<layout_case> {
  protected:
    void SetUp() override {
        reset_test_device();
        place_sites(GetParam().layout, GetParam().sites, GetParam().seed);
    }
};

// Every start site twice: the second time the fast form gives the length it found
// before without rebuilding, so its result must still be the literal one.
TEST_P(FastForms, ConstructionFromEveryStartSite) {
    double first = nearest_neighbour_tour(0);
    prepare_fast_construction();
    double literal_best = first, fast_best = first;
    for (int round = 0; round < 2; round++) {
        for (uint16_t start = 0; start < num_sites; start++) {
            best_start_length = literal_best;
            double literal = nearest_neighbour_tour(start);
            literal_best = best_start_length;
            std::vector<uint16_t> literal_tour = tour_of(trial_next);
            std::memset(trial_next, 0xFF, sizeof(uint16_t) * MAX_SITES);
            best_start_length = fast_best;
            double fast = fast_nearest_neighbour_tour(start);
            fast_best = best_start_length;
            ASSERT_EQ(std::memcmp(&fast, &literal, sizeof fast), 0) << "start " << start;
            ASSERT_EQ(fast_best, literal_best) << "start " << start;
            // The tour is built when it may be accepted: the first time, or from site 0.
            if (round == 0 || start == 0) {
                ASSERT_EQ(tour_of(trial_next), literal_tour) << "start " << start;
            }
        }
    }
}

// Every subject of a few random tours, and the candidate it writes when it shortens.
TEST_P(FastForms, ReinsertionOfEverySubject) {
    prepare_fast_reinsertion();
    for (int tour = 0; tour < 3; tour++) {
        shuffle_tour();
        refresh_tour_view();
        for (uint16_t a = 0; a < num_sites; a++) {
            double literal = reinsert_site(a);
            std::vector<uint16_t> literal_tour = tour_of(trial_next);
            std::memset(trial_next, 0xFF, sizeof(uint16_t) * MAX_SITES);
            double fast = fast_reinsert_site(a);
            ASSERT_EQ(std::memcmp(&fast, &literal, sizeof fast), 0) << "subject " << a;
            if (fast < 0) {
                write_reinsertion();
                ASSERT_EQ(tour_of(trial_next), literal_tour) << "subject " << a;
            }
        }
    }
}

// Every pair of ends at least 3 steps apart on a random tour: the step counts, the
// results, and the candidate each writes.
TEST_P(FastForms, ReversalOfEveryPairOfEnds) {
    shuffle_tour();
    refresh_tour_view();
    for (uint16_t a = 0; a < num_sites; a++) {
        for (uint16_t b = 0; b < num_sites; b++) {
            uint16_t k = steps_between(a, b);
            ASSERT_EQ(fast_steps_between(a, b), k) << a << " to " << b;
            if (k < 3) continue;
            double literal = reverse_segment(a, b, k);
            std::vector<uint16_t> literal_tour = tour_of(trial_next);
            std::memset(trial_next, 0xFF, sizeof(uint16_t) * MAX_SITES);
            double fast = fast_reverse_segment(a, b, k);
            ASSERT_EQ(std::memcmp(&fast, &literal, sizeof fast), 0) << a << " to " << b;
            write_reversal();
            ASSERT_EQ(tour_of(trial_next), literal_tour) << a << " to " << b;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Layouts, FastForms,
                         ::testing::Values(layout_case{'G', 9, 1}, layout_case{'G', 100, 2},
                                           layout_case{'R', 10, 3}, layout_case{'R', 60, 4}),
                         case_name);

// A distance table the layouts never make: many equal cells, cells at NO_NEIGHBOUR
// and beyond, and NaN. The literal scan never picks those, and leaves the tour
// unfinished when nothing else is left; the fast form must do the same.
TEST(FastConstruction, CellsTheScanNeverPicks) {
    reset_test_device();
    const unsigned n = 40;
    std::vector<double> cells(n * n);
    for (unsigned i = 0; i < n * n; i++) {
        unsigned kind = static_cast<unsigned>(next_random()) % 8;
        cells[i] = kind == 0   ? NO_NEIGHBOUR
                   : kind == 1 ? std::numeric_limits<double>::quiet_NaN()
                   : kind == 2 ? 2 * NO_NEIGHBOUR
                               : static_cast<double>(next_random() % 4);
    }
    use_distances(n, cells);
    for (unsigned i = 0; i < n; i++) tour_next[i] = static_cast<uint16_t>((i + 1) % n);
    prepare_fast_construction();
    best_start_length = 1e12;
    double literal_best = best_start_length, fast_best = best_start_length;
    for (uint16_t start = 0; start < n; start++) {
        copy_tour(trial_next, tour_next);
        best_start_length = literal_best;
        double literal = nearest_neighbour_tour(start);
        literal_best = best_start_length;
        std::vector<uint16_t> literal_tour = tour_of(trial_next);
        copy_tour(trial_next, tour_next);
        best_start_length = fast_best;
        double fast = fast_nearest_neighbour_tour(start);
        fast_best = best_start_length;
        ASSERT_EQ(std::memcmp(&fast, &literal, sizeof fast), 0) << "start " << start;
        ASSERT_EQ(std::memcmp(&fast_best, &literal_best, sizeof fast_best), 0);
        ASSERT_EQ(tour_of(trial_next), literal_tour) << "start " << start;
    }
}

// Reinsertion's quick test holds only for a symmetric table of modest cells; on any
// other table the fast form must still give the literal results. Small whole numbers
// make many gaps change the length by exactly 0, which is never taken.
TEST(FastReinsertion, TablesTheLayoutsNeverMake) {
    const unsigned n = 30;
    enum table_kind { ASYMMETRIC, WITH_NAN, HUGE_CELLS, TINY_CHANGES };
    for (table_kind kind : {ASYMMETRIC, WITH_NAN, HUGE_CELLS, TINY_CHANGES}) {
        reset_test_device();
        std::vector<double> cells(n * n, 0.0);
        for (unsigned i = 0; i < n; i++) {
            for (unsigned j = i + 1; j < n; j++) {
                double v = static_cast<double>(next_random() % 5);
                if (kind == WITH_NAN && next_random() % 20 == 0)
                    v = std::numeric_limits<double>::quiet_NaN();
                if (kind == HUGE_CELLS) v *= 1e301;
                // Changes far below the quick test's margin for cells of this size.
                if (kind == TINY_CHANGES) v = 20 + v * 0x1p-48;
                cells[i * n + j] = v;
                cells[j * n + i] = kind == ASYMMETRIC ? static_cast<double>(next_random() % 5) : v;
            }
        }
        use_distances(n, cells);
        prepare_fast_reinsertion();
        for (int tour = 0; tour < 4; tour++) {
            shuffle_tour();
            refresh_tour_view();
            for (uint16_t a = 0; a < n; a++) {
                double literal = reinsert_site(a);
                std::vector<uint16_t> literal_tour = tour_of(trial_next);
                double fast = fast_reinsert_site(a);
                ASSERT_EQ(std::memcmp(&fast, &literal, sizeof fast), 0)
                    << "table " << kind << ", subject " << a;
                if (fast < 0) {
                    write_reinsertion();
                    ASSERT_EQ(tour_of(trial_next), literal_tour);
                }
            }
        }
    }
}

// A gap whose change is negative only by bits that double precision loses: the quick
// sum says 2^-70, the extended one 2^-70 - 2^-60. The fast form must not trust the
// quick sum that close to 0. Tour 0 -> 1 -> 2 -> 3 -> 4; subject 0 moves site 1; the
// first gap (2 -> 3) lengthens the tour, the second (3 -> 4) is the one.
TEST(FastReinsertion, ChangeBelowDoublePrecision) {
    reset_test_device();
    const unsigned n = 5;
    std::vector<double> cells(n * n, 0.0);
    auto set = [&](unsigned i, unsigned j, double v) { cells[i * n + j] = cells[j * n + i] = v; };
    set(1, 4, 1.0);
    set(3, 4, 1.0);
    set(0, 2, 0x1p-70);
    set(1, 3, -0x1p-60);
    set(2, 3, -1.0);
    use_distances(n, cells);
    set_tour({0, 1, 2, 3, 4});
    prepare_fast_reinsertion();
    refresh_tour_view();
    double literal = reinsert_site(0);
    ASSERT_EQ(literal, static_cast<double>(0x1p-70L - 0x1p-60L));
    EXPECT_EQ(fast_reinsert_site(0), literal);
}

// What one search did and left, recorded by a form that observes every candidate's
// result before its acceptance.
struct search_record {
    std::vector<uint64_t> results;               // every candidate's result, as bits
    std::vector<std::vector<uint16_t>> accepted; // tour_next after every acceptance
    std::vector<uint16_t> final_tour, final_shown;
    int16_t final_phase;
    uint32_t steps, random_after;
    double length, best_start;
    std::vector<unsigned char> window;
};

search_record *recording;
bool last_accepted;

// A form of the search that records as it goes: the acceptance of the iteration
// before is seen in tour_next at the next observation.
template <class Form> struct observed : Form {
    static void observe_result(double result) {
        if (last_accepted) recording->accepted.push_back(tour_of(tour_next));
        uint64_t bits;
        std::memcpy(&bits, &result, sizeof bits);
        recording->results.push_back(bits);
        last_accepted = result < ACCEPT_THRESHOLD;
    }
};

// One whole search from the run's own set-up, with the clock standing still, so no
// update is timed and the search runs to its end.
template <class Form> search_record run_whole_search(const layout_case &k) {
    reset_test_device();
    set_video_mode(MODE_GRAPHICS); // the progress line of a large build goes to the screen
    EXPECT_EQ(prepare_run(k.layout, static_cast<uint16_t>(k.sites), k.seed), RUN_GOES_ON);
    start_search_clock();
    search_record record;
    recording = &record;
    last_accepted = false;
    search_loop<observed<Form>>();
    if (last_accepted) record.accepted.push_back(tour_of(tour_next));
    record.final_tour = tour_of(tour_next);
    record.final_shown = tour_of(shown_next);
    record.final_phase = phase;
    record.steps = total_steps + steps_since_update;
    record.random_after = random_state;
    record.length = current_distance;
    record.best_start = best_start_length;
    record.window = window_pixels();
    return record;
}

class SearchSideBySide : public ::testing::TestWithParam<layout_case> {};

TEST_P(SearchSideBySide, FastAgreesWithLiteral) {
    search_record literal = run_whole_search<literal_form>(GetParam());
    search_record fast = run_whole_search<fast_form>(GetParam());
    ASSERT_EQ(literal.final_phase, PHASE_FINAL);
    ASSERT_EQ(fast.results.size(), literal.results.size());
    for (size_t i = 0; i < literal.results.size(); i++)
        ASSERT_EQ(fast.results[i], literal.results[i]) << "iteration " << i + 1;
    ASSERT_EQ(fast.accepted.size(), literal.accepted.size());
    for (size_t i = 0; i < literal.accepted.size(); i++)
        ASSERT_EQ(fast.accepted[i], literal.accepted[i]) << "acceptance " << i + 1;
    EXPECT_FALSE(literal.accepted.empty());
    EXPECT_EQ(fast.final_tour, literal.final_tour);
    EXPECT_EQ(fast.final_shown, literal.final_shown);
    EXPECT_EQ(fast.final_phase, literal.final_phase);
    EXPECT_EQ(fast.steps, literal.steps);
    EXPECT_EQ(fast.random_after, literal.random_after);
    EXPECT_EQ(fast.length, literal.length);
    EXPECT_EQ(fast.best_start, literal.best_start);
    EXPECT_TRUE(fast.window == literal.window);
}

// Every grid from 3 x 3 to 15 x 15, and random layouts from the smallest to the
// largest, each with several seeds of the search's random sequence. Under the
// sanitizers, where a literal search of 240 sites takes seconds, one seed each.
std::vector<layout_case> side_by_side_cases() {
#if defined(__SANITIZE_ADDRESS__)
    const std::vector<uint16_t> seeds = {1};
#else
    const std::vector<uint16_t> seeds = {1, 2, 3};
#endif
    std::vector<layout_case> cases;
    for (unsigned side = 3; side <= 15; side++)
        for (uint16_t seed : seeds) cases.push_back({'G', side * side, seed});
    for (unsigned n : {9u, 10u, 50u, 100u, 239u, 240u})
        for (uint16_t seed : seeds) cases.push_back({'R', n, seed});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Layouts, SearchSideBySide, ::testing::ValuesIn(side_by_side_cases()),
                         case_name);

} // namespace
