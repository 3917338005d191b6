// Whole runs in-process: run_program from its command line to its return, with the
// manual clock and calendar, a key for each prompt, and a graphics device that keeps
// the last graphics screen when the program returns to text mode.
#include "test_device.h"

#include "display/start_prompt.h"
#include "display/tour_drawing.h"
#include "platform/device.h"
#include "platform/keyboard.h"
#include "platform/screen.h"
#include "run/run_sequence.h"
#include "search/search_schedule.h"
#include "search/tour_store.h"
#include "sites/layouts.h"

#include <gtest/gtest.h>

#include <cstring>
#include <utility>
#include <string>
#include <vector>

namespace {

const std::string CLOSING_PROMPT = "Done!  Press a key to clear the screen ...";

// The graphics screen as it stood when the program left graphics mode.
struct last_screen {
    bool kept = false;
    std::vector<unsigned char> pixels;
    std::vector<std::string> rows;
};
last_screen at_close;
// The key the user gives the start prompt.
int start_key;

bool keeper_open() {
    return true;
}
void keeper_close() {
    at_close.kept = true;
    at_close.pixels.assign(&framebuffer[0][0], &framebuffer[0][0] + sizeof framebuffer);
    at_close.rows.clear();
    for (int r = 0; r < TEXT_ROWS; r++) at_close.rows.push_back(grid_text(r));
}
void keeper_present(bool) {
    framebuffer_dirty = false;
}
// The user answers the closing prompt once it is on the screen.
bool closing_answered;
void keeper_pump() {
    if (closing_answered || grid_text(24, 19, 60) != CLOSING_PROMPT) return;
    key_push('q');
    closing_answered = true;
}
const graphics_device keeper_device = {"keeper",       keeper_open, keeper_close,
                                       keeper_present, keeper_pump, nullptr};

// The second reading is the start prompt's first: graphics mode is on, the first
// screen drawn, and the user presses the start key.
void at_start_prompt(uint32_t reading) {
    if (reading != 2) return;
    EXPECT_EQ(video_mode, MODE_GRAPHICS);
    active_device = &keeper_device;
    key_push(start_key);
}

std::vector<unsigned char> window_of(const last_screen &screen) {
    std::vector<unsigned char> window;
    for (int r = 0; r <= WINDOW_LAST_ROW; r++) {
        auto row = screen.pixels.begin() + r * SCREEN_WIDTH;
        window.insert(window.end(), row, row + WINDOW_LAST_COLUMN + 1);
    }
    return window;
}

struct run_result {
    int status;
    std::vector<uint16_t> tour;
    last_screen screen;
};

run_result run_with(uint32_t calendar, int key, std::vector<std::string> words) {
    reset_test_device();
    manual_calendar = calendar;
    readings_per_second = 50; // the search sees time pass, and timed updates happen
    start_key = key;
    on_clock_reading = at_start_prompt;
    at_close = last_screen();
    closing_answered = false;
    int status = run_program_with(std::move(words));
    on_clock_reading = nullptr;
    return {status, std::vector<uint16_t>(tour_next, tour_next + num_sites), at_close};
}

TEST(WholeRun, SameCalendarSecondGivesTheSameRun) {
    run_result first = run_with(4242, ' ', {"N:30"});
    uint32_t readings = clock_readings;
    run_result second = run_with(4242, ' ', {"N:30"});

    EXPECT_EQ(first.status, 0);
    EXPECT_EQ(second.status, 0);
    EXPECT_EQ(video_mode, MODE_TEXT);
    EXPECT_EQ(clock_readings, readings);
    ASSERT_TRUE(first.screen.kept && second.screen.kept);
    EXPECT_EQ(first.tour, second.tour);
    EXPECT_TRUE(first.screen.pixels == second.screen.pixels);
    EXPECT_EQ(first.screen.rows, second.screen.rows);
    // The search ran to its end and shortened the first tour.
    EXPECT_EQ(phase, PHASE_FINAL);
    EXPECT_LT(current_distance, initial_distance);
    // The closing prompt covers "Press Escape to stop.".
    EXPECT_EQ(first.screen.rows[24], std::string(19, ' ') + CLOSING_PROMPT + std::string(19, ' '));
}

TEST(WholeRun, EscapeAtTheStartPromptSkipsTheSearch) {
    run_result run = run_with(4242, 27, {"N:30"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(video_mode, MODE_TEXT);
    ASSERT_TRUE(run.screen.kept);
    EXPECT_EQ(clock_readings, 2u); // set-up and the prompt: no search
    EXPECT_EQ(phase, PHASE_MULTISTART);
    const std::vector<std::string> &rows = run.screen.rows;
    EXPECT_EQ(rows[8].substr(50, 10), " 0 seconds");
    EXPECT_EQ(rows[12].substr(67), rows[11].substr(67));
    EXPECT_EQ(rows[13].substr(74, 5), "0.00%");
    // The closing prompt covers "Press a key to begin ...".
    EXPECT_EQ(rows[24], std::string(19, ' ') + CLOSING_PROMPT + std::string(19, ' '));
    // The first tour is on the screen as the run sequence drew it.
    EXPECT_TRUE(window_of(run.screen) == tour_image(tour_next));
}

std::vector<std::string> sites_for_calendar(uint32_t calendar) {
    reset_test_device();
    manual_calendar = calendar;
    char w0[] = "quorvane", w1[] = "n:30";
    char *argv[] = {w0, w1, nullptr};
    start_run(2, argv);
    std::vector<std::string> texts;
    for (unsigned s = 0; s < num_sites; s++)
        texts.push_back(std::string(site_text[s][0]) + "," + site_text[s][1]);
    return texts;
}

TEST(WholeRun, OnlyTheLowSixteenBitsOfTheCalendarSeedTheLayout) {
    std::vector<std::string> base = sites_for_calendar(4242);
    EXPECT_EQ(base.size(), 30u);
    EXPECT_NE(sites_for_calendar(4243), base);
    EXPECT_EQ(sites_for_calendar(4242 + 65536), base);
}

} // namespace
