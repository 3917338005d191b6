// The pace of the search: QUORVANE_PACE and the device, the + - and * keys, the waits between
// attempts and the title. The search's clock is the manual one; the pace's clock moves only with
// the waits it asks for (and, where a test says so, with each clock reading), so a paced run sees
// the same clock readings as a full-speed one.
#include "test_device.h"
#include "traced_run.h"

#include "pace/pace.h"
#include "platform/keyboard.h"
#include "search/search_schedule.h"
#include "sites/escape_poll.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <numeric>
#include <string>

namespace {

class Pace : public ::testing::Test {
  protected:
    void SetUp() override {
        unsetenv("QUORVANE_PACE");
        unsetenv("QUORVANE_RECORD");
    }
    void TearDown() override {
        unsetenv("QUORVANE_PACE");
        restore_real_sources();
    }
};

uint64_t total(const std::vector<uint64_t> &waits) {
    return std::accumulate(waits.begin(), waits.end(), uint64_t{0});
}

TEST(PaceParse, AcceptsPositiveDecimalsAndMaxOnly) {
    struct {
        const char *text;
        double rate;
    } cases[] = {
        {"2000", 2000}, {"0.5", 0.5}, {".25", 0.25}, {"7.", 7},     {"max", 0},
        {"", -1},       {"0", -1},    {"0.000", -1}, {"-3", -1},    {"+3", -1},
        {"1e3", -1},    {" 5", -1},   {"5 ", -1},    {"1.2.3", -1}, {"inf", -1},
        {"nan", -1},    {"MAX", -1},  {"fast", -1},  {"0x10", -1},  {"1,000", -1},
    };
    for (const auto &c : cases) EXPECT_EQ(pace_parse(c.text), c.rate) << '"' << c.text << '"';
}

TEST(PaceTitle, ShowsTheRateAndTheKeys) {
    struct {
        const char *setting;
        const char *title;
    } cases[] = {
        {"max", "Quorvane - full speed, * to slow"},
        {"2000", "Quorvane - 2000 attempts/s, + - * to change"},
        {"1234.6", "Quorvane - 1235 attempts/s, + - * to change"},
        {"62.5", "Quorvane - 62.5 attempts/s, + - * to change"},
        {"7.8125", "Quorvane - 7.81 attempts/s, + - * to change"},
        {"0.25", "Quorvane - 0.25 attempts/s, + - * to change"},
        {"0.001", "Quorvane - 0.001 attempts/s, + - * to change"},
    };
    for (const auto &c : cases) {
        setenv("QUORVANE_PACE", c.setting, 1);
        pace_setup(true);
        char title[96];
        pace_title(title, sizeof title);
        EXPECT_STREQ(title, c.title) << c.setting;
    }
    unsetenv("QUORVANE_PACE");
    pace_setup(false);
}

unsigned titles_told;
void count_title() {
    titles_told++;
}

// Whether a person sees graphics mode sets the pace a search starts at; the setting
// holds over it either way, and a bad one names the pace kept.
TEST_F(Pace, DevicePaceUnlessSetOtherwise) {
    struct {
        bool shown;
        const char *setting; // nullptr: unset
        double rate;
        const char *errors;
    } cases[] = {
        {true, nullptr, 4000, ""},
        {false, nullptr, 0, ""},
        {true, "max", 0, ""},
        {false, "250", 250, ""},
        {true, "", 4000, ""},
        {true, "fast", 4000,
         "quorvane: QUORVANE_PACE=\"fast\" is not a number of attempts per second or max; "
         "the search runs at 4000 attempts/s\n"},
        {false, "-1", 0,
         "quorvane: QUORVANE_PACE=\"-1\" is not a number of attempts per second or max; "
         "the search runs at full speed\n"},
    };
    pace_title_listener = count_title;
    for (const auto &c : cases) {
        if (c.setting != nullptr)
            setenv("QUORVANE_PACE", c.setting, 1);
        else
            unsetenv("QUORVANE_PACE");
        unsigned told = titles_told;
        testing::internal::CaptureStderr();
        pace_setup(c.shown);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.errors) << c.setting;
        EXPECT_EQ(pace_rate(), c.rate) << c.shown << ' ' << (c.setting ? c.setting : "unset");
        EXPECT_EQ(titles_told, told + 1) << "the title is told of the new pace";
    }
    pace_title_listener = nullptr;
}

// * goes to full speed and back to the pace it left; from a start at full speed, to the
// pace of a device a person sees. The search's polls are stood in for by pace_key.
TEST_F(Pace, StarTogglesFullSpeed) {
    struct {
        bool shown;
        const char *setting;
        std::vector<int> keys;
        std::vector<double> rates; // after each key
    } cases[] = {
        {true, "1000", {'*', '*', '*'}, {0, 1000, 0}},
        {true, "max", {'*', '*'}, {4000, 0}},
        {true, "1000", {'*', '+', '*'}, {0, 0, 1000}}, // + means nothing at full speed
        {true, "1000", {'+', '*', '*'}, {2000, 0, 2000}},
        {false, "max", {'*'}, {0}}, // off-screen the device's pace is full speed
        {true, "1000", {0, '*', '*'}, {1000, 1000, 0}}, // after a 0, 42 is a scan code
    };
    reset_test_device();
    pace_title_listener = count_title;
    for (const auto &c : cases) {
        setenv("QUORVANE_PACE", c.setting, 1);
        pace_setup(c.shown);
        // The first attempt marks the start of the search, before which keys do nothing.
        double start_rate = pace_rate();
        pace_wait = [](uint64_t) {};
        pace_attempt();
        EXPECT_EQ(pace_rate(), start_rate);
        for (size_t k = 0; k < c.keys.size(); k++) {
            unsigned told = titles_told;
            double before = pace_rate();
            pace_key(c.keys[k]);
            EXPECT_EQ(pace_rate(), c.rates[k]) << c.setting << " key " << k;
            EXPECT_EQ(titles_told - told, pace_rate() != before ? 1u : 0u) << c.setting << k;
        }
    }
    pace_title_listener = nullptr;
}

TEST_F(Pace, PacedRunMakesTheDecisionsOfAFullSpeedRunAndWaitsAttemptsOverRate) {
    traced_run full = run_traced({"N:30"});
    EXPECT_TRUE(full.waits.empty());
    uint64_t attempts = pace_attempts;

    setenv("QUORVANE_PACE", "100", 1);
    traced_run paced = run_traced({"N:30"});
    EXPECT_EQ(paced.status, 0);
    EXPECT_EQ(paced.phase, PHASE_FINAL);
    EXPECT_EQ(paced.candidates, full.candidates);
    EXPECT_EQ(paced.tour, full.tour);
    EXPECT_EQ(paced.readings, full.readings);
    EXPECT_EQ(paced.steps, full.steps);
    EXPECT_TRUE(paced.last_screen == full.last_screen);
    EXPECT_EQ(pace_attempts, attempts);
    // 10 ms an attempt, each waited for in full as the fake clock only moves by waiting.
    EXPECT_EQ(total(paced.waits), attempts * 10000000u);
    EXPECT_EQ(paced.waits.size(), attempts);
}

TEST_F(Pace, FastPaceWaitsInBatchesThatStillAddUp) {
    // 3000 a second is a third of a millisecond an attempt: the wait comes once the
    // search is ten milliseconds ahead, and the total is what the attempts are owed.
    setenv("QUORVANE_PACE", "3000", 1);
    traced_run paced = run_traced({"N:20"});
    uint64_t owed = pace_attempts * 1000000000u / 3000u;
    EXPECT_LT(paced.waits.size(), pace_attempts / 20);
    for (uint64_t w : paced.waits) EXPECT_GE(w, 10000000u);
    EXPECT_LE(total(paced.waits), owed);
    EXPECT_GT(total(paced.waits) + 10000000u, owed);
}

TEST_F(Pace, BadSettingSaysSoAndRunsAtFullSpeed) {
    traced_run full = run_traced({"N:20"});
    setenv("QUORVANE_PACE", "fast", 1);
    testing::internal::CaptureStderr();
    traced_run run = run_traced({"N:20"});
    std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_EQ(errors, "quorvane: QUORVANE_PACE=\"fast\" is not a number of attempts per second "
                      "or max; the search runs at full speed\n");
    EXPECT_EQ(pace_rate(), 0);
    EXPECT_TRUE(run.waits.empty());
    EXPECT_EQ(run.candidates, full.candidates);
}

// Keys typed at reading 5, taken one a poll by the rejected iterations that follow.
struct key_case {
    const char *setting;
    std::vector<int> keys;
    double rate; // after the keys
};

TEST_F(Pace, PlusAndMinusAtThePollsChangeThePaceAndNothingElse) {
    pace_ns_per_reading = 100000; // the search alone: 10,000 attempts a second
    traced_run plain = run_traced({"N:30"});
    const key_case cases[] = {
        {"1000", {'+'}, 2000},
        {"1000", {'-'}, 500},
        {"1000", {'+', '+', '-'}, 2000},
        {"1000", {0, 45}, 1000}, // Alt+X: 45 is its scan code, not '-'
        {"1000", {0, 43, '+'}, 2000},
        {"max", {'+'}, 0},
        {"max", {'-'}, 5000}, // half the rate measured so far
        {"1000", {'*'}, 0},
        {"1000", {'*', '-', '*', '*'}, 5000}, // back to the pace * left last
        {"1000", {0, 42}, 1000},              // a scan code, not '*'
    };
    for (const key_case &c : cases) {
        setenv("QUORVANE_PACE", c.setting, 1);
        at_reading = [&c](uint32_t reading) {
            if (reading == 5)
                for (int k : c.keys) key_push(k);
        };
        pace_ns_per_reading = 100000;
        traced_run run = run_traced({"N:30"});
        EXPECT_DOUBLE_EQ(pace_rate(), c.rate) << c.setting << " +" << c.keys.size();
        EXPECT_EQ(run.candidates, plain.candidates) << c.setting;
        EXPECT_EQ(run.tour, plain.tour);
        EXPECT_EQ(run.steps, plain.steps);
    }
}

TEST_F(Pace, KeysOutsideTheSearchLeaveThePaceAlone) {
    reset_test_device();
    setenv("QUORVANE_PACE", "1000", 1);
    pace_setup(false);
    key_push('+');
    EXPECT_EQ(poll_escape(), 0);
    EXPECT_EQ(pace_rate(), 1000);
}

TEST_F(Pace, KeyEndsTheWaitAndTheSearchRunsUnpacedUntilItIsTaken) {
    // At one attempt a minute, Escape typed during the third wait is taken by the next
    // poll, with no wait in between.
    setenv("QUORVANE_PACE", "0.0166", 1);
    at_wait = [](size_t wait) {
        if (wait == 3) key_push(27);
    };
    traced_run run = run_traced({"N:30"});
    EXPECT_EQ(run.waits.size(), 3u);
    EXPECT_EQ(escape_pressed, 1);
    EXPECT_EQ(run.phase, PHASE_MULTISTART);
    // Long waits are made of slices of a tenth of a second, each ending early on a key.
    for (uint64_t w : run.waits) EXPECT_EQ(w, 100000000u);
}

TEST_F(Pace, ChangeDuringAWaitTakesEffectAtTheNextSlice) {
    // The window's Ctrl+F12 brings no key: at one attempt a second, doubled during the
    // second slice of the first wait, the second attempt waits half a second.
    setenv("QUORVANE_PACE", "1", 1);
    at_wait = [](size_t wait) {
        if (wait == 2) pace_faster();
        if (wait == 7) key_push(27);
    };
    traced_run run = run_traced({"N:30"});
    EXPECT_EQ(pace_rate(), 2);
    EXPECT_EQ(run.waits.size(), 7u);
    EXPECT_EQ(total(run.waits), 700000000u);
    EXPECT_EQ(escape_pressed, 1);
}

} // namespace
