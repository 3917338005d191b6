// The search schedule: the pace of display updates, every way the loop can end and
// its final refresh, the phase rules and the acceptance threshold. The clock is the
// test device's manual clock; the search reads it once an iteration, so a reading
// number is an iteration number, and keys typed at a reading are waiting for that
// iteration's polls.
#include "test_device.h"

#include "display/start_prompt.h"
#include "display/tour_drawing.h"
#include "keyboard/escape_poll.h"
#include "keyboard/keyboard.h"
#include "machine/screen.h"
#include "run/run_sequence.h"
#include "schedule/search_loop.h"
#include "search/nearest_neighbour.h"
#include "search/search_schedule.h"
#include "search/tour_store.h"
#include "sites/distance_matrix.h"
#include "sites/layouts.h"
#include "sites/normalisation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iomanip>
#include <ostream>
#include <string>
#include <vector>

namespace {

constexpr uint32_t SEARCH_START = 5000;

// The nine sites in the order the swapped tour visits them: sites 1 and 2 trade places,
// which reinsertion of subject 0 repairs.
const std::vector<unsigned> SWAPPED_ORDER = {0, 2, 1, 3, 4, 5, 6, 7, 8};
const std::vector<uint16_t> ROUND_TOUR = {1, 2, 3, 4, 5, 6, 7, 8, 0};

// Nine sites on a convex nonagon. The tour round it is the shortest; a construction
// from any start site goes round it, and no move shortens it, so nothing is ever
// accepted unless a test starts from a worse tour.
void use_nonagon() {
    std::vector<std::pair<double, double>> points;
    for (int k = 0; k < 9; k++) {
        double angle = 2 * M_PI * k / 9;
        points.emplace_back(10 + 10 * std::cos(angle), 10 + 10 * std::sin(angle));
    }
    use_sites(points);
}

void set_tour_order(const std::vector<unsigned> &order) {
    for (size_t i = 0; i < order.size(); i++)
        tour_next[order[i]] = static_cast<uint16_t>(order[(i + 1) % order.size()]);
}

std::vector<uint16_t> tour_of(const uint16_t *next) {
    return {next, next + num_sites};
}

// What the run sequence does with tour_next as the first tour: the figures, the first
// screen, and the clock values and counters of a search that starts at SEARCH_START.
void enter_search() {
    copy_tour(shown_next, tour_next);
    initial_distance = current_distance = best_start_length = tour_length(TOUR_NEXT);
    manual_seconds = SEARCH_START;
    start_time = current_time = SEARCH_START;
    show_first_screen();
    last_update_time = last_elapsed_time = SEARCH_START;
    total_steps = steps_since_update = 1;
}

// The first tour of a run: nearest neighbour from site 0.
void first_tour_from_site_0() {
    nearest_neighbour_tour(0);
    copy_tour(tour_next, trial_next);
}

std::string two_decimals(const char *format, double value) {
    char text[40];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// The value printed right-aligned on a panel row, without the blanks before it.
std::string panel_value(int row) {
    std::string cells = grid_text(row, 67, 78);
    return cells.substr(cells.find_first_not_of(' '));
}

void set_window(const std::vector<unsigned char> &pixels) {
    for (int r = 0; r <= WINDOW_LAST_ROW; r++)
        for (int c = 0; c <= WINDOW_LAST_COLUMN; c++)
            framebuffer[r][c] = pixels[r * (WINDOW_LAST_COLUMN + 1) + c];
}

// The window after draw_line of the segment a -> b in the given colour flag over the
// given picture; the screen itself is left as it was.
std::vector<unsigned char> with_segment(std::vector<unsigned char> picture, unsigned a, unsigned b,
                                        int flag) {
    std::vector<unsigned char> screen = window_pixels();
    set_window(picture);
    draw_line(site_row(a), site_column(a), site_row(b), site_column(b), flag);
    picture = window_pixels();
    set_window(screen);
    return picture;
}

// What one clock reading saw: the state the iterations before it left.
struct seen_at_reading {
    int16_t phase;
    uint32_t random_state;
    std::vector<uint16_t> tour, shown;
    std::string current_value;
    std::vector<unsigned char> window;
};

std::vector<seen_at_reading> seen;
uint32_t readings_to_keep;
std::vector<int16_t> phase_seen; // phase at every reading
// Keys typed at one reading.
uint32_t key_reading;
std::vector<int> key_codes;

void watch_reading(uint32_t reading) {
    phase_seen.push_back(phase);
    if (reading <= readings_to_keep)
        seen.push_back({phase, random_state, tour_of(tour_next), tour_of(shown_next),
                        panel_value(12), window_pixels()});
    if (reading == key_reading)
        for (int code : key_codes) key_push(code);
}

class SearchSchedule : public ::testing::Test {
  protected:
    void SetUp() override {
        reset_test_device();
        seed_random(4321);
        seen.clear();
        phase_seen.clear();
        readings_to_keep = 0;
        key_reading = 0;
        key_codes.clear();
        on_clock_reading = watch_reading;
    }
    void TearDown() override { on_clock_reading = nullptr; }

    static void type_at(uint32_t reading, std::vector<int> codes) {
        key_reading = reading;
        key_codes = std::move(codes);
    }

    static int count_phase(int16_t p) {
        int count = 0;
        for (int16_t q : phase_seen) count += q == p;
        return count;
    }

    // The panel after the final refresh: the elapsed time of its clock reading, and the
    // length of tour_next with its percentage.
    static void expect_final_figures(const char *elapsed) {
        double length = tour_length(TOUR_NEXT);
        EXPECT_EQ(current_distance, length);
        EXPECT_EQ(grid_text(8, 50, 50 + static_cast<int>(std::string(elapsed).size()) - 1),
                  elapsed);
        EXPECT_EQ(panel_value(12), two_decimals("%.2f", length));
        EXPECT_EQ(panel_value(13),
                  two_decimals("%.2f%%", (initial_distance - length) * 100 / initial_distance));
    }
};

// The swapped tour, entered in the sweeps: iteration 1 (reading 1, 3 seconds in)
// accepts the repair; the clock then gains a second an iteration.
uint32_t three_seconds_then_one_a_reading(uint32_t reading) {
    return SEARCH_START + 2 + reading;
}

class SearchFromSwappedTour : public SearchSchedule {
  protected:
    void SetUp() override {
        SearchSchedule::SetUp();
        use_nonagon();
        set_tour_order(SWAPPED_ORDER);
        enter_search();
        // Entered at the sweeps, so the first iteration is reinsertion of subject 0.
        phase = PHASE_REINSERT;
        old_tour = tour_of(tour_next);
        old_image = tour_image(tour_next);
        new_image = tour_image(ROUND_TOUR.data());
        clock_at = three_seconds_then_one_a_reading;
    }
    std::vector<uint16_t> old_tour;
    std::vector<unsigned char> old_image, new_image;
};

TEST_F(SearchFromSwappedTour, AcceptedMoveIsShownSixSecondsAfterTheLastUpdate) {
    readings_to_keep = 6;
    std::string old_value = two_decimals("%.2f", initial_distance);
    run_search();

    ASSERT_EQ(seen.size(), 6u);
    // Reading n shows what iterations 1 to n - 1 left. Iteration 1 accepted the repair;
    // iterations 2 and 3 (4 and 5 seconds in) do not show it.
    for (uint32_t reading = 2; reading <= 4; reading++) {
        SCOPED_TRACE(reading);
        const seen_at_reading &s = seen[reading - 1];
        EXPECT_EQ(s.tour, ROUND_TOUR);
        EXPECT_EQ(s.shown, old_tour);
        EXPECT_EQ(s.current_value, old_value);
        EXPECT_TRUE(s.window == old_image);
    }
    // Iteration 4 reads start + 6: the update draws the new tour and shows its length.
    const seen_at_reading &after = seen[4];
    EXPECT_EQ(after.shown, ROUND_TOUR);
    std::string new_value = two_decimals("%.2f", tour_length(TOUR_NEXT));
    EXPECT_NE(new_value, old_value);
    EXPECT_EQ(after.current_value, new_value);
    EXPECT_TRUE(after.window == new_image);
    EXPECT_EQ(after.phase, PHASE_REINSERT);

    // Nothing else is accepted and the search runs to its end.
    EXPECT_EQ(tour_of(tour_next), ROUND_TOUR);
    EXPECT_EQ(phase, PHASE_FINAL);
    EXPECT_TRUE(window_pixels() == new_image);
}

TEST_F(SearchFromSwappedTour, EscapeInAnAcceptedIterationWaitsForTheNextPoll) {
    // Iteration 1 accepts and has no update, so it does not poll; iteration 2 rejects
    // and its poll sees the Escape.
    type_at(1, {27});
    run_search();
    EXPECT_EQ(clock_readings, 3u); // two iterations and the final refresh
    EXPECT_EQ(escape_pressed, 1);
    // The final refresh erases the old tour and draws the accepted one; shown_next is
    // not brought up to date.
    EXPECT_TRUE(window_pixels() == new_image);
    EXPECT_EQ(tour_of(shown_next), old_tour);
    expect_final_figures(" 5 seconds");
}

TEST_F(SearchFromSwappedTour, EscapeAtTheUpdatePollEndsBeforeAnyDrawing) {
    // Iteration 4 rejects (its poll takes 'a') and makes the timed update, whose own
    // poll sees the Escape.
    type_at(4, {'a', 27});
    readings_to_keep = 5;
    run_search();
    EXPECT_EQ(clock_readings, 5u);
    EXPECT_EQ(escape_pressed, 1);
    // Nothing was drawn by the update: at the final refresh's reading the old tour is
    // still on the screen. The final refresh then draws the accepted tour.
    ASSERT_EQ(seen.size(), 5u);
    EXPECT_TRUE(seen[4].window == old_image);
    EXPECT_TRUE(window_pixels() == new_image);
    // The update got as far as its figures and the step count, not the reset.
    EXPECT_EQ(total_steps, 6u);
    EXPECT_EQ(steps_since_update, 5u);
    expect_final_figures(" 7 seconds");
}

TEST_F(SearchFromSwappedTour, EscapeWhileErasingStopsTheEraseAndStillDrawsTheNewTour) {
    // Iteration 4's poll takes 'a', the update's poll 'b', and the erase's first poll,
    // after the segment from site 0, sees the Escape.
    type_at(4, {'a', 'b', 27});
    readings_to_keep = 5;
    run_search();
    EXPECT_EQ(clock_readings, 5u);
    EXPECT_EQ(escape_pressed, 1);

    // At the final refresh's reading: the old tour is erased only along its first
    // segment (0 -> 2) and the closing segment back to 0 (the same one), and the new tour
    // is drawn in full over it.
    std::vector<unsigned char> expected = with_segment(old_image, 0, 2, 0);
    for (size_t i = 0; i < expected.size(); i++)
        if (new_image[i] != 0) expected[i] = new_image[i];
    ASSERT_EQ(seen.size(), 5u);
    EXPECT_TRUE(seen[4].window == expected);
    EXPECT_FALSE(seen[4].window == new_image); // part of the old tour is still there
    EXPECT_EQ(seen[4].shown, old_tour);

    // A candidate had been accepted, so the final refresh erases the rest of the old
    // tour and draws the new one again.
    EXPECT_TRUE(window_pixels() == new_image);
    EXPECT_EQ(tour_of(shown_next), old_tour);
    expect_final_figures(" 7 seconds");
}

// The round tour as the first tour, entered in phase 1: nothing is ever accepted.
uint32_t ten_seconds_a_reading(uint32_t reading) {
    return SEARCH_START + 10 * reading;
}

class SearchFromRoundTour : public SearchSchedule {
  protected:
    void SetUp() override {
        SearchSchedule::SetUp();
        use_nonagon();
        first_tour_from_site_0();
        ASSERT_EQ(tour_of(tour_next), ROUND_TOUR);
        enter_search();
        first_image = tour_image(tour_next);
        // A pixel of a segment in a colour no drawing uses: any erase or redraw of the
        // tour paints over it.
        for (size_t i = 0; i < first_image.size() && sentinel < 0; i++)
            if (first_image[i] == 2) sentinel = static_cast<int>(i);
        framebuffer[sentinel / (WINDOW_LAST_COLUMN + 1)][sentinel % (WINDOW_LAST_COLUMN + 1)] = 5;
        screen_before = window_pixels();
        clock_at = ten_seconds_a_reading;
    }
    std::vector<unsigned char> first_image, screen_before;
    int sentinel = -1;
};

TEST_F(SearchFromRoundTour, EscapeInPhaseOneBeforeAnyAcceptanceRedrawsNothing) {
    type_at(3, {27}); // seen by the poll of rejected iteration 3
    run_search();
    EXPECT_EQ(clock_readings, 4u);
    EXPECT_EQ(escape_pressed, 1);
    EXPECT_EQ(phase, PHASE_MULTISTART);
    EXPECT_TRUE(window_pixels() == screen_before);
    EXPECT_EQ(tour_of(tour_next), ROUND_TOUR);
    // The elapsed time of the final reading, 40 seconds in, and the first tour's length.
    expect_final_figures("40 seconds");
    EXPECT_EQ(panel_value(12), panel_value(11));
    EXPECT_EQ(panel_value(13), "0.00%");
}

TEST_F(SearchFromRoundTour, EscapeAtTheForcedUpdatePoll) {
    // Iteration 7 ends phase 1 and forces an update; 'a' goes to the iteration's poll,
    // the Escape to the update's.
    type_at(7, {'a', 27});
    run_search();
    EXPECT_EQ(clock_readings, 8u);
    EXPECT_EQ(phase, PHASE_REINSERT);
    EXPECT_EQ(escape_pressed, 1);
    EXPECT_TRUE(window_pixels() == screen_before);
    EXPECT_EQ(total_steps, 9u);
    EXPECT_EQ(steps_since_update, 8u);
    expect_final_figures(" 1 minute  20 seconds");
}

TEST_F(SearchFromRoundTour, EscapeWhileAForcedUpdateDrawsLeavesTheTourPartlyDrawn) {
    // Iteration 7's poll, the update's poll and the erase's 8 polls take the first 10
    // keys; the drawing's first poll sees the Escape.
    std::vector<int> codes(10, 'a');
    codes.push_back(27);
    type_at(7, codes);
    readings_to_keep = 8;
    run_search();
    EXPECT_EQ(clock_readings, 8u);
    EXPECT_EQ(escape_pressed, 1);

    // Erased in full, then drawn only along 0 -> 1 and the closing segment 1 -> 0, with
    // every marker.
    std::vector<unsigned char> blank(first_image.size(), 0);
    std::vector<unsigned char> expected = with_segment(blank, 0, 1, 1);
    for (size_t i = 0; i < expected.size(); i++)
        if (first_image[i] == 14) expected[i] = 14;
    std::vector<unsigned char> after = window_pixels();
    EXPECT_TRUE(after == expected);

    // tour_changed was clear, so the final refresh drew nothing after its reading.
    ASSERT_EQ(seen.size(), 8u);
    EXPECT_TRUE(seen[7].window == after);
    expect_final_figures(" 1 minute  20 seconds");
}

TEST_F(SearchFromRoundTour, CompleteSearchOfNineSites) {
    readings_to_keep = 16;
    uint32_t entry_state = random_state;
    run_search();

    // 7 constructions, a sweep of subjects 0 to 7, 9 x 1000 reversals with no update
    // among them, a final sweep of 8, and the final refresh's reading.
    EXPECT_EQ(count_phase(PHASE_MULTISTART), 7);
    EXPECT_EQ(count_phase(PHASE_REINSERT), 8);
    EXPECT_EQ(count_phase(PHASE_REVERSE), 9000);
    EXPECT_EQ(count_phase(PHASE_FINAL), 8 + 1);
    EXPECT_EQ(clock_readings, 9024u);
    EXPECT_EQ(total_steps + steps_since_update, 2u + 9023u);
    EXPECT_EQ(phase, PHASE_FINAL);
    EXPECT_EQ(escape_pressed, 0);

    // One draw of the generator for each construction, none in the sweeps.
    std::vector<uint32_t> after_draws;
    random_state = entry_state;
    for (int k = 0; k < 7; k++) {
        next_random();
        after_draws.push_back(random_state);
    }
    ASSERT_EQ(seen.size(), 16u);
    for (int reading = 1; reading <= 15; reading++)
        EXPECT_EQ(seen[reading - 1].random_state, after_draws[std::min(reading, 7) - 1]) << reading;

    // The three forced updates redrew the unchanged tour: the sentinel is painted over.
    EXPECT_TRUE(window_pixels() == first_image);
    // 9024 readings of 10 seconds: over 100 minutes, a minutes field of four digits.
    expect_final_figures("1504 minutes  0 seconds");
}

// The threshold, with a distance table of zeros but for the link 2 -> 3 of the round
// tour: reinsertion of subject 0 moves site 1 between 2 and 3, dropping that link, so
// its result is exactly minus that link's length.
struct threshold_case {
    double link;
    bool accepted;
};

void PrintTo(const threshold_case &k, std::ostream *out) {
    *out << "link " << std::setprecision(17) << k.link
         << (k.accepted ? ", accepted" : ", rejected");
}

class AcceptanceThreshold : public SearchSchedule,
                            public ::testing::WithParamInterface<threshold_case> {};

TEST_P(AcceptanceThreshold, ResultMustBeStrictlyBelowMinusOneThousandth) {
    use_nonagon(); // for the drawing
    std::vector<double> cells(81, 0.0);
    cells[2 * 9 + 3] = cells[3 * 9 + 2] = GetParam().link;
    use_distances(9, cells);
    set_tour_order({0, 1, 2, 3, 4, 5, 6, 7, 8});
    enter_search();
    phase = PHASE_REINSERT;
    run_search();
    EXPECT_EQ(phase, PHASE_FINAL);
    if (GetParam().accepted) {
        EXPECT_EQ(tour_of(tour_next), (std::vector<uint16_t>{2, 3, 1, 4, 5, 6, 7, 8, 0}));
        EXPECT_EQ(current_distance, 0.0);
    } else {
        EXPECT_EQ(tour_of(tour_next), ROUND_TOUR);
        EXPECT_EQ(current_distance, GetParam().link);
    }
}

INSTANTIATE_TEST_SUITE_P(Links, AcceptanceThreshold,
                         ::testing::Values(threshold_case{0.001, false},
                                           threshold_case{std::nextafter(0.001, 1.0), true},
                                           threshold_case{0.0011, true}));

// Whole searches from the run sequence's own set-up, with the clock standing still:
// no timed update, so phase 3 makes exactly num_sites x 1000 reversals.
struct layout_case {
    char layout;
    uint16_t sites;
    uint16_t seed;
};

void PrintTo(const layout_case &k, std::ostream *out) {
    *out << "L:" << k.layout << " N:" << k.sites << " seed " << k.seed;
}

class SearchEnds : public SearchSchedule, public ::testing::WithParamInterface<layout_case> {};

TEST_P(SearchEnds, RunsToCompletion) {
    // The set-up's own clock reading is not one of the search's.
    on_clock_reading = nullptr;
    place_sites(GetParam().layout, GetParam().sites, GetParam().seed);
    on_clock_reading = watch_reading;
    clock_readings = 0;
    enter_search();
    run_search();

    EXPECT_EQ(phase, PHASE_FINAL);
    EXPECT_EQ(escape_pressed, 0);
    EXPECT_EQ(count_phase(PHASE_MULTISTART), num_sites - 2);
    EXPECT_EQ(count_phase(PHASE_REVERSE), num_sites * 1000);
    EXPECT_EQ(total_steps + steps_since_update, 2u + clock_readings - 1);
    EXPECT_TRUE(is_single_cycle(tour_next));
    EXPECT_EQ(current_distance, tour_length(TOUR_NEXT));
    EXPECT_LT(current_distance, initial_distance);
    // The screen shows exactly the final tour.
    EXPECT_TRUE(window_pixels() == tour_image(tour_next));
    expect_final_figures(" 0 seconds");
}

INSTANTIATE_TEST_SUITE_P(Layouts, SearchEnds,
                         ::testing::Values(layout_case{'R', 30, 7}, layout_case{'G', 49, 7},
                                           layout_case{'R', 240, 11}));

} // namespace
