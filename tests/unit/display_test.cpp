// The display: the statistics panel, the drawing of the tour and the prompts on row
// 24, read back from the screen model of the off-screen device.
#include "test_device.h"

#include "display/start_prompt.h"
#include "display/statistics_panel.h"
#include "display/tour_drawing.h"
#include "keyboard/escape_poll.h"
#include "keyboard/keyboard.h"
#include "machine/screen.h"
#include "run/command_line.h"
#include "search/search_schedule.h"
#include "search/tour_store.h"
#include "sites/layouts.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

using pixel = std::pair<int, int>; // row, column

std::string blanks(int count) {
    return std::string(static_cast<size_t>(count), ' ');
}

// Row 24 as it should read: the text at the given column, blanks everywhere else.
std::string row_with(const std::string &text, int column) {
    return blanks(column) + text + blanks(80 - column - static_cast<int>(text.size()));
}

std::set<pixel> pixels_of_colour(int colour) {
    std::set<pixel> found;
    for (int r = 0; r < SCREEN_HEIGHT; r++)
        for (int c = 0; c < SCREEN_WIDTH; c++)
            if (framebuffer[r][c] == colour) found.insert({r, c});
    return found;
}

std::set<pixel> lit_pixels() {
    std::set<pixel> found;
    for (int r = 0; r < SCREEN_HEIGHT; r++)
        for (int c = 0; c < SCREEN_WIDTH; c++)
            if (framebuffer[r][c] != 0) found.insert({r, c});
    return found;
}

void clear_framebuffer() {
    std::memset(framebuffer, 0, sizeof framebuffer);
}

class Panel : public ::testing::Test {
  protected:
    void SetUp() override {
        reset_test_device();
        set_video_mode(MODE_GRAPHICS);
        num_sites = 81;
        initial_distance = current_distance = 123.456;
        start_time = current_time = 1000;
    }
};

TEST_F(Panel, RowsAtTheStartOfARun) {
    show_panel();
    show_elapsed();
    show_distances(1);

    EXPECT_EQ(grid_text(0, 50, 65), "Quorvane, V3.10 ");
    for (int c = 50; c < 65; c++) EXPECT_EQ(text_attrs[0][c], 3) << c;
    // The notice: one line in cyan from column 50, at most 30 characters.
    std::string notice = grid_text(1, 50, 79);
    size_t end = notice.find_last_not_of(' ');
    ASSERT_NE(end, std::string::npos);
    for (size_t c = 0; c <= end; c++) EXPECT_EQ(text_attrs[1][50 + c], 3) << c;
    EXPECT_EQ(grid_text(2, 50, 79), "    Demonstration version     ");
    for (int c = 50; c < 75; c++) EXPECT_EQ(text_attrs[2][c], 3) << c;
    EXPECT_EQ(grid_text(4, 50, 79), "Number of sites: 81           ");
    EXPECT_EQ(grid_text(7, 50, 79), "Time elapsed:                 ");
    EXPECT_EQ(grid_text(8, 50, 79), " 0 seconds                    ");
    // Labels of 17 characters, values right-aligned to end in column 78.
    EXPECT_EQ(grid_text(11, 50, 79), "Initial distance:      123.46 ");
    EXPECT_EQ(grid_text(12, 50, 79), "Current distance:      123.46 ");
    EXPECT_EQ(grid_text(13, 50, 79), "Percent decrease:       0.00% ");
    for (int row : {11, 12, 13}) EXPECT_EQ(text_written[row][79], 0) << row;
    for (int row : {3, 5, 6, 9, 10}) EXPECT_EQ(grid_text(row, 50, 79), blanks(30)) << row;
    // Nothing of the panel lies left of column 50, nor below row 13.
    for (int r = 0; r < TEXT_ROWS; r++)
        for (int c = 0; c < TEXT_COLS; c++)
            if (c < 50 || r > 13) {
                EXPECT_EQ(text_written[r][c], 0) << r << "," << c;
            }
}

struct elapsed_case {
    uint32_t start, now;
    const char *text;
};

TEST_F(Panel, ElapsedTimeForms) {
    const elapsed_case cases[] = {
        {1000, 1000, " 0 seconds"},
        {1000, 1001, " 1 second "},
        {1000, 1059, "59 seconds"},
        {1000, 1060, " 1 minute   0 seconds"},
        {1000, 1125, " 2 minutes  5 seconds"},
        {1000, 7000, "100 minutes  0 seconds"},
        // A reading below the start wraps round: 4294967291 seconds, 71582788 minutes
        // shown modulo 65536.
        {10, 5, "17476 minutes 11 seconds"},
    };
    for (const elapsed_case &k : cases) {
        SCOPED_TRACE(k.text);
        set_video_mode(MODE_GRAPHICS);
        start_time = k.start;
        current_time = k.now;
        show_elapsed();
        int length = static_cast<int>(std::strlen(k.text));
        EXPECT_EQ(grid_text(8, 50, 50 + length - 1), k.text);
        EXPECT_EQ(text_written[8][50 + length], 0);
    }
}

TEST_F(Panel, MinutesFormCoversTheSecondsForm) {
    current_time = 1059;
    show_elapsed();
    current_time = 1060;
    show_elapsed();
    EXPECT_EQ(grid_text(8, 50, 79), " 1 minute   0 seconds         ");
}

struct distances_case {
    double initial, earlier, later;
    const char *row12, *row13;
};

TEST_F(Panel, ShorterValuesLeaveNothingBehind) {
    const distances_case cases[] = {
        {250, 100.41, 99.87, "       99.87 ", "      60.05% "},
        {1200, 1000.5, 999.99, "      999.99 ", "      16.67% "},
        // Difference, product, quotient: (12.80 - 5.68) x 100 / 12.80 is 55.625000000000007.
        {12.80, 12.80, 5.68, "        5.68 ", "      55.63% "},
    };
    for (const distances_case &k : cases) {
        SCOPED_TRACE(k.row12);
        set_video_mode(MODE_GRAPHICS);
        initial_distance = current_distance = k.initial;
        show_panel();
        current_distance = k.earlier;
        show_distances(1);
        current_distance = k.later;
        show_distances(1);
        EXPECT_EQ(grid_text(12, 67, 79), k.row12);
        EXPECT_EQ(grid_text(13, 67, 79), k.row13);
        EXPECT_EQ(grid_text(12, 50, 66), "Current distance:");
    }
}

TEST_F(Panel, ShowDistancesWithFlagZeroTouchesNothing) {
    show_panel();
    show_distances(1);
    current_distance = 99.5;
    set_cursor(20, 3);
    static unsigned char chars[TEXT_ROWS][TEXT_COLS], attrs[TEXT_ROWS][TEXT_COLS];
    static unsigned char written[TEXT_ROWS][TEXT_COLS], pixels[SCREEN_HEIGHT][SCREEN_WIDTH];
    std::memcpy(chars, text_chars, sizeof chars);
    std::memcpy(attrs, text_attrs, sizeof attrs);
    std::memcpy(written, text_written, sizeof written);
    std::memcpy(pixels, framebuffer, sizeof pixels);
    framebuffer_dirty = false;
    show_distances(0);
    EXPECT_EQ(std::memcmp(chars, text_chars, sizeof chars), 0);
    EXPECT_EQ(std::memcmp(attrs, text_attrs, sizeof attrs), 0);
    EXPECT_EQ(std::memcmp(written, text_written, sizeof written), 0);
    EXPECT_EQ(std::memcmp(pixels, framebuffer, sizeof pixels), 0);
    EXPECT_FALSE(framebuffer_dirty);
    EXPECT_EQ(cursor_row, 20);
    EXPECT_EQ(cursor_col, 3);
}

struct line_case {
    const char *name;
    int row0, column0, row1, column1;
    std::set<pixel> pixels;
};

class TourDrawing : public ::testing::Test {
  protected:
    void SetUp() override {
        reset_test_device();
        set_video_mode(MODE_GRAPHICS);
    }
};

TEST_F(TourDrawing, LinePixels) {
    const line_case cases[] = {
        {"horizontal", 5, 10, 5, 14, {{5, 10}, {5, 11}, {5, 12}, {5, 13}, {5, 14}}},
        {"vertical", 3, 7, 8, 7, {{3, 7}, {4, 7}, {5, 7}, {6, 7}, {7, 7}, {8, 7}}},
        {"one point", 4, 4, 4, 4, {{4, 4}}},
        {"steep",
         0,
         0,
         10,
         1,
         {{0, 0},
          {0, 1},
          {1, 1},
          {2, 1},
          {3, 1},
          {4, 1},
          {5, 1},
          {6, 1},
          {7, 1},
          {8, 1},
          {9, 1},
          {10, 1}}},
        {"exact half goes down", 0, 0, 1, 2, {{0, 0}, {0, 1}, {1, 1}, {1, 2}}},
        // Rising: at column 1 the row is 1 - 0.5 + 0.5 = 1, at column 2 it is 0.
        {"exact half rising", 1, 0, 0, 2, {{1, 0}, {1, 1}, {0, 2}, {1, 2}}},
        // Rows 2.83, 5.17 and 7 at columns 1 to 3, each joined to the one before.
        {"runs",
         0,
         0,
         7,
         3,
         {{0, 0}, {0, 1}, {1, 1}, {2, 1}, {2, 2}, {3, 2}, {4, 2}, {5, 2}, {5, 3}, {6, 3}, {7, 3}}},
        // Rows 0.25, 0.5, 0.75 and 1 (each plus a half): 0, 1, 1, 1.
        {"shallow", 0, 0, 1, 4, {{0, 0}, {0, 1}, {0, 2}, {1, 2}, {1, 3}, {1, 4}}},
    };
    for (const line_case &k : cases) {
        for (bool reversed : {false, true}) {
            SCOPED_TRACE(std::string(k.name) + (reversed ? ", ends swapped" : ""));
            clear_framebuffer();
            if (reversed)
                draw_line(k.row1, k.column1, k.row0, k.column0, 1);
            else
                draw_line(k.row0, k.column0, k.row1, k.column1, 1);
            EXPECT_EQ(lit_pixels(), k.pixels);
            EXPECT_EQ(pixels_of_colour(2), k.pixels);
            // Flag 0 draws the same pixels in black.
            if (reversed)
                draw_line(k.row0, k.column0, k.row1, k.column1, 0);
            else
                draw_line(k.row1, k.column1, k.row0, k.column0, 0);
            EXPECT_TRUE(lit_pixels().empty());
        }
    }
}

// Corners and two inner sites of the working square; as the sites already span 0 to
// 20 on both axes, normalisation leaves them as they are.
//   site 0 (0, 0) -> pixel (0, 0)       site 1 (20, 0) -> (0, 384)
//   site 2 (20, 20) -> (321, 384)       site 3 (0, 20) -> (321, 0)
//   site 4 (10, 10) -> (160, 192): 10 x 0.05 x 321 is 160.5, truncated
//   site 5 (5, 15) -> (240, 96): 15 x 0.05 x 321 is 240.75
const pixel SITE_PIXEL[6] = {{0, 0}, {0, 384}, {321, 384}, {321, 0}, {160, 192}, {240, 96}};

void use_six_sites() {
    use_sites({{0, 0}, {20, 0}, {20, 20}, {0, 20}, {10, 10}, {5, 15}});
}

// The 3 x 3 blocks of the markers, clipped to the window.
std::set<pixel> marker_pixels() {
    std::set<pixel> found;
    for (const pixel &p : SITE_PIXEL)
        for (int r = p.first - 1; r <= p.first + 1; r++)
            for (int c = p.second - 1; c <= p.second + 1; c++)
                if (r >= 0 && r <= 321 && c >= 0 && c <= 384) found.insert({r, c});
    return found;
}

void draw_segment(unsigned a, unsigned b, int flag) {
    draw_line(SITE_PIXEL[a].first, SITE_PIXEL[a].second, SITE_PIXEL[b].first, SITE_PIXEL[b].second,
              flag);
}

TEST_F(TourDrawing, SitesMapToTheWindowAndMarkersAreClipped) {
    use_six_sites();
    set_tour({0, 1, 2, 3, 4, 5});
    draw_tour(1);
    std::set<pixel> yellow = pixels_of_colour(14);
    EXPECT_EQ(yellow, marker_pixels());
    // The corner markers are two pixels square: (0, 0) gets rows and columns 0 and 1.
    EXPECT_TRUE(yellow.count({1, 1}) && yellow.count({320, 383}) && yellow.count({0, 383}));
    // The segment 0 -> 1 runs along row 0 to column 384, segment 1 -> 2 down column 384.
    for (int c = 2; c <= 382; c++) EXPECT_EQ(framebuffer[0][c], 2) << c;
    for (int r = 2; r <= 319; r++) EXPECT_EQ(framebuffer[r][384], 2) << r;
    // Nothing at all outside the window.
    for (const pixel &p : lit_pixels()) EXPECT_TRUE(p.first <= 321 && p.second <= 384);
}

TEST_F(TourDrawing, EscapeEndsTheWalkButNotTheClosingSegmentOrTheMarkers) {
    use_six_sites();
    set_tour({0, 4, 1, 5, 2, 3});
    // The poll after segment 0 -> 4 takes 'a'; the one after 4 -> 1 sees Escape.
    key_push('a');
    key_push(27);
    draw_tour(1);
    EXPECT_EQ(escape_pressed, 1);
    EXPECT_EQ(key_ready(), 0);
    std::vector<unsigned char> drawn = window_pixels();

    clear_framebuffer();
    draw_segment(0, 4, 1);
    draw_segment(4, 1, 1);
    draw_segment(1, 0, 1); // the closing segment, from the last site reached
    for (const pixel &p : marker_pixels()) framebuffer[p.first][p.second] = 14;
    EXPECT_TRUE(drawn == window_pixels());
}

TEST_F(TourDrawing, APollThatSeesNothingLeavesTheFlagSet) {
    use_six_sites();
    set_tour({0, 4, 1, 5, 2, 3});
    escape_pressed = 1; // left by an erase that Escape cut short
    draw_tour(1);
    EXPECT_EQ(escape_pressed, 1);
    EXPECT_TRUE(window_pixels() == tour_image(tour_next)); // drawn in full
}

TEST_F(TourDrawing, EraseDrawsTheShownTourInBlackWithoutMarkers) {
    use_six_sites();
    set_tour({0, 1, 2, 3, 4, 5});
    copy_tour(shown_next, tour_next);
    set_tour({0, 4, 1, 5, 2, 3}); // what is accepted plays no part in the erase
    for (int r = 0; r <= 321; r++)
        for (int c = 0; c <= 384; c++) framebuffer[r][c] = 5;
    draw_tour(0);

    std::vector<unsigned char> erased = window_pixels();
    clear_framebuffer();
    for (unsigned s = 0; s < 6; s++) draw_segment(s, shown_next[s], 1);
    std::vector<unsigned char> shown_segments = window_pixels();
    for (size_t i = 0; i < erased.size(); i++) {
        ASSERT_EQ(erased[i], shown_segments[i] != 0 ? 0 : 5) << i;
    }
}

class StartPrompt : public ::testing::Test {
  protected:
    void SetUp() override {
        reset_test_device();
        set_video_mode(MODE_GRAPHICS);
    }
    void TearDown() override { on_clock_reading = nullptr; }
};

const std::string BEGIN_PROMPT = "Press a key to begin ...";
const std::string STOP_PROMPT = "Press Escape to stop.";

TEST_F(StartPrompt, KeyWaitingStartsAtOnce) {
    key_push('x');
    EXPECT_EQ(wait_for_start(), 1);
    EXPECT_EQ(clock_readings, 1u);
    EXPECT_EQ(key_ready(), 0);
    EXPECT_EQ(grid_text(24), row_with(STOP_PROMPT, 29));
    for (int c = 29; c <= 49; c++) EXPECT_EQ(text_attrs[24][c], 7) << c;
    // The first prompt was covered by 27 blanks, columns 26 to 52.
    for (int c = 0; c < TEXT_COLS; c++) EXPECT_EQ(text_written[24][c], c >= 26 && c <= 52) << c;
}

TEST_F(StartPrompt, EscapeWaitingStopsAndLeavesThePrompt) {
    escape_pressed = 5; // the prompt does not touch it, whatever it holds
    key_push(27);
    EXPECT_EQ(wait_for_start(), 0);
    EXPECT_EQ(escape_pressed, 5);
    EXPECT_EQ(grid_text(24), row_with(BEGIN_PROMPT, 28));
    for (int c = 28; c <= 51; c++) EXPECT_EQ(text_attrs[24][c], 7) << c;
}

int typed_key;
void type_at_reading_5(uint32_t reading) {
    if (reading == 5) key_push(typed_key);
}

TEST_F(StartPrompt, KeyTypedWhileWaiting) {
    for (int key : {32, 27}) {
        SCOPED_TRACE(key);
        reset_test_device();
        set_video_mode(MODE_GRAPHICS);
        typed_key = key;
        on_clock_reading = type_at_reading_5;
        EXPECT_EQ(wait_for_start(), key == 27 ? 0 : 1);
        EXPECT_EQ(clock_readings, 5u); // answered at the next look at the keyboard
        EXPECT_EQ(grid_text(24),
                  key == 27 ? row_with(BEGIN_PROMPT, 28) : row_with(STOP_PROMPT, 29));
    }
}

// The first reading at 1000, then 19 seconds on for a while, then 20 at reading 10,
// and on from there.
uint32_t nineteen_then_twenty(uint32_t reading) {
    if (reading == 1) return 1000;
    return reading < 10 ? 1019 : 1010 + reading;
}

TEST_F(StartPrompt, TimesOutTwentySecondsAfterItsFirstReading) {
    clock_at = nineteen_then_twenty;
    EXPECT_EQ(wait_for_start(), 1);
    EXPECT_EQ(clock_readings, 10u);
    EXPECT_EQ(grid_text(24), row_with(STOP_PROMPT, 29));
}

TEST_F(StartPrompt, PollTakesOneCodeACall) {
    EXPECT_EQ(poll_escape(), 0); // nothing waiting
    key_push('a');
    key_push(27);
    key_push('b');
    EXPECT_EQ(poll_escape(), 0);
    EXPECT_EQ(poll_escape(), 1);
    EXPECT_EQ(poll_escape(), 0);
    EXPECT_EQ(key_ready(), 0);
    // A key without a character: 0, then its scan code, each judged by itself. Scan
    // code 27 is not the Escape key, yet its second code reads as Escape.
    key_push_scan(27);
    EXPECT_EQ(poll_escape(), 0);
    EXPECT_EQ(poll_escape(), 1);
    key_push_scan(1);
    EXPECT_EQ(poll_escape(), 0);
    EXPECT_EQ(key_ready(), 1);
    EXPECT_EQ(poll_escape(), 0);
    EXPECT_EQ(key_ready(), 0);
}

} // namespace
