// Sites and distances: the generator, both layouts, loading, normalisation, dist.
#include "test_device.h"

#include "display/start_prompt.h"
#include "keyboard/escape_poll.h"
#include "keyboard/keyboard.h"
#include "machine/screen.h"
#include "numbers/widest_float.h"
#include "sites/distance_matrix.h"
#include "sites/layouts.h"
#include "sites/normalisation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

namespace {

// The tests share the program's globals: the generator's state, site_text, coords, num_sites, the
// screen and the keyboard. Resetting before each test keeps them independent of their order.
class Sites : public ::testing::Test {
  protected:
    void SetUp() override { reset_test_device(); }
};

TEST_F(Sites, SeedOneGivesTheKnownRandomTexts) {
    seed_random(1);
    num_sites = 9;
    ASSERT_EQ(make_random_layout(), RUN_GOES_ON);
    // x is drawn before y. Seed 1 gives the first draw (214013 + 2531011) >> 16 = 41, and 41 of
    // 32768 across a width of 20 is 0.025, written "0.03".
    const char *expected[3][2] = {{"0.03", "11.27"}, {"3.87", "16.17"}, {"11.70", "9.60"}};
    for (int s = 0; s < 3; s++) {
        EXPECT_STREQ(site_text[s][0], expected[s][0]) << "site " << s;
        EXPECT_STREQ(site_text[s][1], expected[s][1]) << "site " << s;
    }
}

TEST_F(Sites, GeneratorIsTheLinearCongruentialSequence) {
    // Seed 0 cancels the product and leaves the increment alone: 2531011 / 65536 gives 38.
    seed_random(0);
    // state 2531011 -> bits 16 to 30.
    EXPECT_EQ(next_random(), static_cast<int>((2531011u >> 16) & 0x7FFF));
    seed_random(65535);
    uint32_t state = 65535;
    for (int i = 0; i < 1000; i++) {
        // The unsigned 32-bit type matters: the product wraps modulo 2^32, where a signed one
        // would overflow.
        state = state * 214013u + 2531011u;
        ASSERT_EQ(next_random(), static_cast<int>((state >> 16) & 0x7FFF));
    }
}

TEST_F(Sites, SameSeedSameLayoutTextForText) {
    num_sites = 240;
    seed_random(4242);
    ASSERT_EQ(make_random_layout(), RUN_GOES_ON);
    char first[MAX_SITES][2][SITE_TEXT_SIZE];
    // The copy is needed because the second make_random_layout() writes over site_text.
    std::memcpy(first, site_text, sizeof first);
    seed_random(4242);
    ASSERT_EQ(make_random_layout(), RUN_GOES_ON);
    EXPECT_EQ(std::memcmp(first, site_text, sizeof first), 0);
}

TEST_F(Sites, GridOfNineIsNumberedColumnByColumn) {
    num_sites = 9;
    ASSERT_EQ(make_grid_layout(), RUN_GOES_ON);
    ASSERT_EQ(load_coords(), RUN_GOES_ON);
    // Site s stands at x = s / 3 * 10 and y = s % 3 * 10, so site 5 is at (10, 20).
    const double expected[9][2] = {{0, 0},   {0, 10}, {0, 20},  {10, 0}, {10, 10},
                                   {10, 20}, {20, 0}, {20, 10}, {20, 20}};
    for (int s = 0; s < 9; s++) {
        EXPECT_EQ(coords[s][0], expected[s][0]) << "site " << s;
        EXPECT_EQ(coords[s][1], expected[s][1]) << "site " << s;
    }
}

TEST_F(Sites, GridRoundsDownToASquareAndKeepsTwoDecimalPositions) {
    // 250 is above the limit of 240 but is accepted, because the grid first rounds down to 15 x 15
    // = 225.
    num_sites = 250;
    ASSERT_EQ(make_grid_layout(), RUN_GOES_ON);
    EXPECT_EQ(num_sites, 225);
    // 17 becomes 4 x 4, with a step of 20 / 3. Site 4 opens the second column at 6.67, site 8 the
    // third at 13.33.
    num_sites = 17;
    ASSERT_EQ(make_grid_layout(), RUN_GOES_ON);
    EXPECT_EQ(num_sites, 16);
    EXPECT_STREQ(site_text[4][0], "6.67");
    EXPECT_STREQ(site_text[8][0], "13.33");
    EXPECT_STREQ(site_text[15][1], "20.00");
}

TEST_F(Sites, CoordsAreTheNearestDoublesToTheTexts) {
    seed_random(777);
    num_sites = 240;
    ASSERT_EQ(make_random_layout(), RUN_GOES_ON);
    ASSERT_EQ(load_coords(), RUN_GOES_ON);
    for (unsigned s = 0; s < num_sites; s++) {
        for (int axis = 0; axis < 2; axis++) {
            double v = coords[s][axis];
            ASSERT_GE(v, 0.0);
            ASSERT_LE(v, 20.0);
            char back[16];
            std::snprintf(back, sizeof back, "%.2f", v);
            ASSERT_STREQ(back, site_text[s][axis]);
            // Stricter than the printing above, which would also pass a double that is slightly
            // off; this one has to equal strtod's result exactly.
            ASSERT_EQ(v, std::strtod(site_text[s][axis], nullptr));
        }
    }
}

// A fatal condition of the set-up prints its one message and returns its status up
// through the run; the process goes on, so the next run can begin.
TEST_F(Sites, FatalConditionsReturnTheirStatusWithTheirMessage) {
    struct {
        uint16_t count;
        // Written as numbers, not names, so that the exit codes 26 and 27 themselves are held
        // fixed.
        int status;
        const char *message;
    } cases[] = {{8, 26, "Number of sites is 8.  Must be at least 9."},
                 {0, 26, "Number of sites is 0.  Must be at least 9."},
                 {241, 27, "Number of sites is 241.  Must be no more than 240."},
                 {65531, 27, "Number of sites is -5.  Must be no more than 240."},
                 {9, RUN_GOES_ON, ""},
                 {240, RUN_GOES_ON, ""}};
    for (auto c : cases) {
        // The screen is compared whole, so each case has to start without the message of the one
        // before.
        set_video_mode(MODE_TEXT);
        num_sites = c.count;
        EXPECT_EQ(check_site_count(), c.status) << c.count;
        EXPECT_EQ(screen_text(), c.message) << c.count;
    }
    for (char letter : {'X', '\0', 'g'}) {
        set_video_mode(MODE_TEXT);
        layout = letter;
        // Five sites would be refused as well, so the expected status shows that the letter is
        // checked before the count. Lower-case 'g' is no grid here.
        num_sites = 5;
        EXPECT_EQ(make_layout(), EXIT_UNKNOWN_LAYOUT);
        // Appending a char keeps even '\0', so the message for that letter is expected to hold the
        // NUL byte.
        std::string wanted = std::string("'") + letter + "' is not a permitted layout.";
        EXPECT_EQ(screen_text(), wanted);
    }
    // The grid's own count check, after it rounds down to a square.
    layout = 'G';
    // 8 rounds down to 2 x 2 = 4 sites, below the least count of 9.
    num_sites = 8;
    EXPECT_EQ(make_layout(), EXIT_TOO_FEW_SITES);
}

class Normalisation : public Sites {};

TEST_F(Normalisation, AxesAreStretchedIndependently) {
    // x spans 10 and is doubled, y spans 20 and stays, so (5, 10) becomes (10, 10).
    use_sites({{0, 0}, {10, 20}, {5, 10}});
    EXPECT_EQ(coords[1][0], 20.0);
    EXPECT_EQ(coords[2][0], 10.0);
    EXPECT_EQ(coords[1][1], 20.0);
    EXPECT_EQ(coords[2][1], 10.0);
}

TEST_F(Normalisation, SmallestGoesToZeroLargestToTwenty) {
    use_sites({{0.35, 3}, {19.80, 4}, {7.5, 5}});
    EXPECT_EQ(coords[0][0], 0.0);
    // Only near: the span times the rounded factor 20 / span may miss 20 in the last bit. The next
    // check fixes the order of the arithmetic, factor first and then the product, since another
    // order can round differently.
    EXPECT_NEAR(coords[1][0], 20.0, 1e-12);
    EXPECT_EQ(coords[1][0], (19.80 - 0.35) * (20.0 / (19.80 - 0.35)));
    EXPECT_EQ(coords[1][1], 10.0);
}

TEST_F(Normalisation, DiagonalAndCoincidentSitesAreAccepted) {
    // Spread is asked of each axis alone, so a slanting line passes, and so do two sites on one
    // spot; their distance is 0.
    use_sites({{1, 1}, {2, 2}, {3, 3}, {3, 3}});
    EXPECT_EQ(coords[2][0], coords[3][0]);
    EXPECT_EQ(dist_row(2)[3], 0.0);
}

TEST_F(Normalisation, NoSpreadOnAnAxisIsFatal) {
    num_sites = 3;
    // Set up by hand because normalise_coords() is called directly for its status. num_sites has
    // to match the three pairs, and coords is filled again before each call.
    coords = static_cast<double(*)[2]>(std::malloc(sizeof(double[2]) * 3));
    double same_x[3][2] = {{5, 1}, {5, 2}, {5, 3}};
    std::memcpy(coords, same_x, sizeof same_x);
    set_video_mode(MODE_TEXT);
    EXPECT_EQ(normalise_coords(), EXIT_TOO_MANY_WORDS_OR_NO_SPREAD);
    EXPECT_EQ(screen_text(), "Sites are not distinct, or lie on a line.");
    double same_point[3][2] = {{4, 4}, {4, 4}, {4, 4}};
    std::memcpy(coords, same_point, sizeof same_point);
    EXPECT_EQ(normalise_coords(), EXIT_TOO_MANY_WORDS_OR_NO_SPREAD);
    // Exactly 1e-9 of spread passes.
    double tiny[3][2] = {{0, 0}, {1e-9, 1}, {0, 2}};
    std::memcpy(coords, tiny, sizeof tiny);
    EXPECT_EQ(normalise_coords(), RUN_GOES_ON);
    EXPECT_EQ(coords[1][0], 20.0);
}

class Distances : public Sites {};

TEST_F(Distances, KnownGridValues) {
    place_sites('G', 9);
    EXPECT_EQ(dist_row(0)[1], 10.0);
    EXPECT_EQ(dist_row(0)[4], 14.142135623730951);
    EXPECT_EQ(dist_row(0)[8], 28.284271247461902);
    place_sites('G', 16);
    // Positions rounded to two decimals make the gaps uneven: 0 to 6.67 is 6.67, but 6.67 to 13.33
    // is 6.66.
    EXPECT_EQ(dist_row(0)[1], 6.67);
    EXPECT_EQ(dist_row(1)[2], 6.66);
}

TEST_F(Distances, SymmetricBitForBitWithZeroDiagonal) {
    place_sites('R', 240, 99);
    EXPECT_EQ(escape_pressed, 0);
    for (unsigned i = 0; i < num_sites; i++) {
        ASSERT_EQ(dist_row(i)[i], 0.0);
        for (unsigned j = 0; j < num_sites; j++) {
            // Compared as bytes because == would take 0.0 and -0.0 for equal.
            ASSERT_EQ(std::memcmp(&dist_row(i)[j], &dist_row(j)[i], sizeof(double)), 0);
            double dx = coords[j][0] - coords[i][0], dy = coords[j][1] - coords[i][1];
            ASSERT_NEAR(dist_row(i)[j], std::sqrt(dx * dx + dy * dy), 1e-12);
        }
    }
}

TEST_F(Distances, ExtendedPrecisionRoundsOnce) {
    // sqrt(2) computed in double and in extended precision differ for some inputs;
    // the distance must be the extended result rounded once, whatever the order.
    double a = site_distance(0.1, 0.7, 13.33, 6.67);
    double b = site_distance(13.33, 6.67, 0.1, 0.7);
    EXPECT_EQ(a, b);
    // Widening one operand makes the whole subtraction run in widest_float; without the cast the
    // difference would already be rounded to double, and the result rounded twice.
    widest_float dx = static_cast<widest_float>(13.33) - 0.1;
    widest_float dy = static_cast<widest_float>(6.67) - 0.7;
    EXPECT_EQ(a, static_cast<double>(widest_sqrt(dx * dx + dy * dy)));
}

TEST_F(Distances, EscapeWaitingStopsBeforeTheFirstRow) {
    place_sites('G', 9);
    // place_sites() has already built the matrix, so it is reset before the second build, the one
    // that meets the Escape key (27).
    reset_distance_matrix();
    key_push(27);
    // The status alone does not tell a stopped build from a finished one; escape_pressed does.
    EXPECT_EQ(build_distance_matrix(), RUN_GOES_ON); // the run sequence ends it (23)
    EXPECT_EQ(escape_pressed, 1);
}

TEST_F(Distances, OtherKeysAreReadAndIgnored) {
    // Pushed before place_sites(), so the keys are waiting while the matrix is built. Afterwards
    // the queue must be empty and the last row filled.
    key_push('a');
    key_push('b');
    place_sites('G', 9);
    EXPECT_EQ(escape_pressed, 0);
    EXPECT_EQ(key_ready(), 0);
    EXPECT_EQ(dist_row(8)[7], 10.0);
}

} // namespace
