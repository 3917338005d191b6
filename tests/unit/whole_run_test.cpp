// Whole runs in-process: run_program from its command line to its return, with the
// manual clock and calendar, a key for each prompt, and a graphics device that keeps
// the last graphics screen when the program returns to text mode.
#include "test_device.h"
#include "test_sources.h"

#include "display/start_prompt.h"
#include "display/tour_drawing.h"
#include "keyboard/keyboard.h"
#include "machine/clock.h"
#include "machine/device.h"
#include "machine/screen.h"
#include "pace/pace.h"
#include "run/run_sequence.h"
#include "run/tour_file.h"
#include "search/search_schedule.h"
#include "search/tour_store.h"
#include "sites/layouts.h"
#include "sites/site_file.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <unistd.h>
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

// The first screen's pixels, taken at the start prompt.
std::vector<unsigned char> first_screen;

// The second reading is the start prompt's first: graphics mode is on, the first
// screen drawn, and the user presses the start key.
void at_start_prompt(uint32_t reading) {
    if (reading != 2) return;
    EXPECT_EQ(video_mode, MODE_GRAPHICS);
    first_screen.assign(&framebuffer[0][0], &framebuffer[0][0] + sizeof framebuffer);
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
    std::vector<std::string> sites; // the site texts, x,y
    std::vector<unsigned char> first_screen;
};

// in_place: the run follows the last one in the same state, as the page's Run again
// runs it, without the test device's reset (its clock count starts again).
run_result run_with(uint32_t calendar, int key, std::vector<std::string> words,
                    bool in_place = false) {
    if (in_place)
        clock_readings = 0;
    else
        reset_test_device();
    manual_calendar = calendar;
    readings_per_second = 50; // the search sees time pass, and timed updates happen
    start_key = key;
    on_clock_reading = at_start_prompt;
    at_close = last_screen();
    closing_answered = false;
    first_screen.clear();
    int status = run_program_with(std::move(words));
    on_clock_reading = nullptr;
    std::vector<std::string> sites;
    for (unsigned s = 0; s < num_sites; s++)
        sites.push_back(std::string(site_text[s][0]) + "," + site_text[s][1]);
    return {status, std::vector<uint16_t>(tour_next, tour_next + num_sites), at_close, sites,
            first_screen};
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
    EXPECT_EQ(start_run(2, argv), RUN_GOES_ON);
    std::vector<std::string> texts;
    for (unsigned s = 0; s < num_sites; s++)
        texts.push_back(std::string(site_text[s][0]) + "," + site_text[s][1]);
    return texts;
}

uint64_t paused_test_ns;
uint64_t paused_test_clock() {
    return paused_test_ns;
}

// The time a run spent paused is left out of its own seconds only: a run begun again
// in place (the page's Run again) counts its seconds from none paused, as a fresh
// start does.
TEST(WholeRun, RunBegunAgainInPlaceForgetsTheTimePaused) {
    reset_test_device();
    source_table mine = sources;
    mine.pace_clock = paused_test_clock;
    source_table saved = swap_sources(mine);
    paused_test_ns = 1000000000;
    clock_pause_begin();
    paused_test_ns += 5000000000u;
    clock_pause_end();
    EXPECT_EQ(clock_seconds(), manual_seconds - 5);
    char w0[] = "quorvane", w1[] = "n:30";
    char *argv[] = {w0, w1, nullptr};
    EXPECT_EQ(start_run(2, argv), RUN_GOES_ON);
    EXPECT_EQ(clock_seconds(), manual_seconds);
    swap_sources(saved);
}

TEST(WholeRun, OnlyTheLowSixteenBitsOfTheCalendarSeedTheLayout) {
    std::vector<std::string> base = sites_for_calendar(4242);
    EXPECT_EQ(base.size(), 30u);
    EXPECT_NE(sites_for_calendar(4243), base);
    EXPECT_EQ(sites_for_calendar(4242 + 65536), base);
}

// QUORVANE_SEED=N: the calendar starts at second N, so the run is the one of any
// calendar second with N in its low sixteen bits; it counts on from there.
TEST(WholeRun, SeedSettingStartsTheCalendarAtItsSecond) {
    unsetenv("QUORVANE_SEED");
    run_result real = run_with(4242 + 3 * 65536, ' ', {"N:40"});
    EXPECT_EQ(run_seed, 4242);
    setenv("QUORVANE_SEED", "4242", 1);
    testing::internal::CaptureStderr();
    run_result seeded = run_with(98765, ' ', {"N:40"});
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(run_seed, 4242);
    EXPECT_EQ(seeded.status, 0);
    EXPECT_EQ(seeded.sites, real.sites);
    ASSERT_FALSE(real.first_screen.empty());
    EXPECT_TRUE(seeded.first_screen == real.first_screen);
    EXPECT_EQ(seeded.tour, real.tour);
    EXPECT_TRUE(seeded.screen.pixels == real.screen.pixels);
    // A run begun again in the same process (the page's Run again), three seconds of
    // the calendar later, starts it at its second anew: the same seed, as a fresh start.
    run_result again = run_with(98768, ' ', {"N:40"}, true);
    EXPECT_EQ(run_seed, 4242);
    EXPECT_EQ(again.sites, real.sites);
    unsetenv("QUORVANE_SEED");
}

TEST(WholeRun, BadSeedSettingKeepsTheRealCalendar) {
    const char *cases[] = {"65536", "-1", "12x", " 5", "5 ", "+5", "0x10", "99999999999999999999"};
    for (const char *text : cases) {
        setenv("QUORVANE_SEED", text, 1);
        testing::internal::CaptureStderr();
        std::vector<std::string> sites = sites_for_calendar(70000);
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "quorvane: QUORVANE_SEED=\"" + std::string(text) +
                      "\" is not a whole number from 0 to 65535; the run keeps the real "
                      "calendar\n");
        EXPECT_EQ(run_seed, 70000 - 65536) << text;
    }
    // Empty is as if unset; the ends of the range are taken.
    const struct {
        const char *text;
        uint16_t seed;
    } good[] = {{"", 70000 - 65536}, {"0", 0}, {"65535", 65535}, {"00042", 42}};
    for (const auto &c : good) {
        setenv("QUORVANE_SEED", c.text, 1);
        testing::internal::CaptureStderr();
        sites_for_calendar(70000);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << c.text;
        EXPECT_EQ(run_seed, c.seed) << '"' << c.text << '"';
    }
    unsetenv("QUORVANE_SEED");
}

// The words the title listener was last given.
std::string last_title;
void note_title() {
    char title[128];
    pace_title(title, sizeof title);
    last_title = title;
}

std::string file_text(const std::string &path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// Where a title is shown, the closing one says how far the tour can be from the
// shortest: exactly for an equally spaced grid, through the bound otherwise; where
// none is shown nothing is worked out.
TEST(WholeRun, ClosingTitleSaysHowFarTheTourCanBeFromTheShortest) {
    unsetenv("QUORVANE_TOUR");
    pace_title_listener = note_title;
    run_with(4242, ' ', {"N:36", "L:G"});
    char exact[96];
    double above = (current_distance - 144.0) / 144.0 * 100;
    if (above < 1e-9)
        std::snprintf(exact, sizeof exact,
                      "Quorvane - done, seed 4242 - the shortest tour - any key closes");
    else
        std::snprintf(
            exact, sizeof exact,
            "Quorvane - done, seed 4242 - %.1f %% above the shortest tour - any key closes", above);
    EXPECT_EQ(last_title, exact);
    run_with(4242, ' ', {"N:120"});
    EXPECT_EQ(last_title.rfind("Quorvane - done, seed 4242 - at most ", 0), 0u) << last_title;
    EXPECT_NE(last_title.find(" % above the shortest tour - any key closes"), std::string::npos)
        << last_title;
    // Escape at the start prompt: the first tour's worth.
    run_with(4242, 27, {"N:120"});
    EXPECT_EQ(last_title.rfind("Quorvane - done, seed 4242 - at most ", 0), 0u) << last_title;
    pace_title_listener = nullptr;
    run_with(4242, ' ', {"N:120"});
    char title[128];
    pace_title(title, sizeof title);
    EXPECT_STREQ(title, "Quorvane - done, seed 4242 - any key closes");
}

// QUORVANE_TOUR: the tour file follows tour_next from site 0, and the sites beside it
// read back to the same sites; an Escape at the start prompt writes nothing.
TEST(WholeRun, TourFileAndTheSitesBesideIt) {
    char folder[] = "/tmp/quorvane-tour-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    std::string tour_path = std::string(folder) + "/run.tour",
                sites_path = std::string(folder) + "/run.tsp";
    setenv("QUORVANE_TOUR", tour_path.c_str(), 1);
    run_with(4242, 27, {"N:50"});
    EXPECT_EQ(access(tour_path.c_str(), F_OK), -1) << "no search, no tour";
    run_result run = run_with(4242, ' ', {"N:50"});
    unsetenv("QUORVANE_TOUR");
    ASSERT_EQ(run.status, 0);
    std::string tour = file_text(tour_path);
    std::string expected = "NAME : run\nTYPE : TOUR\nDIMENSION : 50\nCOMMENT : Length ";
    EXPECT_EQ(tour.substr(0, expected.size()), expected);
    std::string order = "TOUR_SECTION\n";
    unsigned site = 0;
    for (unsigned k = 0; k < 50; k++, site = tour_next[site])
        order += std::to_string(site + 1) + "\n";
    EXPECT_NE(tour.find(order + "-1\nEOF\n"), std::string::npos) << tour;
    EXPECT_NE(tour.find("COMMENT : No tour is shorter than "), std::string::npos);

    std::vector<double> placed(&coords[0][0], &coords[0][0] + 2 * num_sites);
    std::string sites = file_text(sites_path);
    file_sites back;
    site_file_fault fault;
    ASSERT_EQ(read_site_text(sites.data(), sites.size(), &back, &fault), RUN_GOES_ON) << fault.text;
    // Through the run's own placement: the same sites, to the last bit where the
    // layout spans the working square exactly, to within rounding always.
    ASSERT_EQ(prepare_run('R', 81, 1, sites_path.c_str()), RUN_GOES_ON);
    ASSERT_EQ(num_sites, 50);
    for (unsigned s = 0; s < 50; s++)
        for (int axis = 0; axis < 2; axis++)
            EXPECT_NEAR(coords[s][axis], placed[2 * s + axis], 1e-13) << s;
    std::remove(tour_path.c_str());
    std::remove(sites_path.c_str());
    rmdir(folder);
}

// A problem file's run: the tour file measures in the file's own whole-number
// distance, and no sites are written beside it (they are the user's own file).
TEST(WholeRun, TourOfAProblemFileInItsOwnDistance) {
    char folder[] = "/tmp/quorvane-tour-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    std::string tour_path = std::string(folder) + "/grid52.tour";
    setenv("QUORVANE_SITES", QUORVANE_FIXTURES "/sites/grid52.tsp", 1);
    setenv("QUORVANE_TOUR", tour_path.c_str(), 1);
    run_result run = run_with(4242, ' ', {"N:9", "L:G"});
    unsetenv("QUORVANE_SITES");
    unsetenv("QUORVANE_TOUR");
    ASSERT_EQ(run.status, 0);
    EXPECT_EQ(num_sites, 52); // N: and L: left aside
    std::string tour = file_text(tour_path);
    EXPECT_EQ(tour.rfind("NAME : grid52\nTYPE : TOUR\nDIMENSION : 52\nCOMMENT : Length ", 0), 0u)
        << tour;
    EXPECT_NE(tour.find(" (EUC_2D)\nCOMMENT : No tour is shorter than 2600 (Held-Karp bound)\n"),
              std::string::npos)
        << tour;
    EXPECT_EQ(access((std::string(folder) + "/grid52.tsp").c_str(), F_OK), -1);
    std::remove(tour_path.c_str());
    rmdir(folder);
}

TEST(TourFile, SitesAreNamedLikeTheTourWithTsp) {
    const char *cases[][2] = {{"run.tour", "run.tsp"},          {"tour", "tour.tsp"},
                              {"dir.x/tour", "dir.x/tour.tsp"}, {"a/b.c.d", "a/b.c.tsp"},
                              {"out.tsp", "out.tsp.tsp"},       {".hidden", ".hidden.tsp"}};
    for (const auto &c : cases) EXPECT_EQ(sites_path_for(c[0]), c[1]) << c[0];
}

} // namespace

// Escape typed while the distances are built: at the build's first poll.
void escape_at_first_poll() {
    source_table once = sources;
    once.keyboard_poll = nullptr;
    swap_sources(once);
    key_push(27);
}

// Every way a run ends in its set-up returns its status up to run_program with its
// message on the screen, and the process goes on: the next run in it, begun in place
// as the page's Run again begins it, is the run a fresh start makes.
TEST(WholeRun, SetUpEndsReturnTheirStatusAndTheNextRunIsAsFresh) {
    run_result fresh = run_with(4242, ' ', {"N:30"});
    ASSERT_EQ(fresh.status, 0);
    struct {
        std::vector<std::string> words;
        bool escape;
        int status;
        const char *shown;
    } cases[] = {
        {{"N:5"}, false, 26, "Number of sites is 5.  Must be at least 9."},
        {{"N:300", "L:G"}, false, 27, "Number of sites is 289.  Must be no more than 240."},
        {{"L:X", "N:5"}, false, 21, "'X' is not a permitted layout."},
        {std::vector<std::string>(10, "N:50"), false, 11, "Too many parameters on command line."},
        {{"N:30"}, true, 23, "Escape pressed."},
    };
    for (auto &c : cases) {
        reset_test_device();
        manual_calendar = 4242;
        for (int in_place = 0; in_place < 2; in_place++) {
            source_table polled = sources;
            polled.keyboard_poll = c.escape ? escape_at_first_poll : nullptr;
            swap_sources(polled);
            EXPECT_EQ(run_program_with(c.words), c.status) << c.shown;
            polled.keyboard_poll = nullptr;
            swap_sources(polled);
            EXPECT_EQ(video_mode, MODE_TEXT);
            EXPECT_EQ(screen_text(), c.shown) << "run " << in_place;
            // A key left over is the last run's only: here, it would stop the
            // distances of the next.
            key_push(27);
        }
        run_result again = run_with(4242, ' ', {"N:30"}, true);
        EXPECT_EQ(again.status, 0) << c.shown;
        EXPECT_EQ(again.tour, fresh.tour) << c.shown;
        EXPECT_TRUE(again.screen.pixels == fresh.screen.pixels) << c.shown;
        EXPECT_EQ(again.screen.rows, fresh.screen.rows) << c.shown;
    }
    // With no words: the usage screen, and status 0.
    reset_test_device();
    EXPECT_EQ(run_program_with({}), 0);
    EXPECT_NE(screen_text().find("N:num_sites L:layout"), std::string::npos) << screen_text();
}
