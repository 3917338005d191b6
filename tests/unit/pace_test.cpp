// The pace of the search: QUORVANE_PACE and the device, the + - and * keys, the waits between
// attempts and the title. The search's clock is the manual one; the pace's clock moves only with
// the waits it asks for (and, where a test says so, with each clock reading), so a paced run sees
// the same clock readings as a full-speed one.
#include "test_device.h"
#include "test_sources.h"
#include "traced_run.h"

#include "keyboard/escape_poll.h"
#include "keyboard/keyboard.h"
#include "pace/pace.h"
#include "search/search_schedule.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <numeric>
#include <regex>
#include <string>
#include <utility>

namespace {

// The same search as the reference: every candidate at every clock reading, the steps,
// the tour it ends on and the screen it leaves.
void expect_same_search(const traced_run &run, const traced_run &reference) {
    EXPECT_EQ(run.candidates, reference.candidates);
    EXPECT_EQ(run.tour, reference.tour);
    EXPECT_EQ(run.readings, reference.readings);
    EXPECT_EQ(run.steps, reference.steps);
    EXPECT_TRUE(run.last_screen == reference.last_screen);
}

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

// At the start prompt how to begin, and the pace; during the search the pace and its
// keys; at full speed what * does; at the closing prompt that any key closes.
TEST(PaceTitle, ShowsTheRateAndTheKeys) {
    struct {
        const char *setting;
        const char *at_prompt;
        const char *searching;
    } cases[] = {
        {"max", "Quorvane - any key begins the search, at full speed",
         "Quorvane - full speed, the search may end at once - * to slow"},
        {"2000", "Quorvane - any key begins the search, at 2000 attempts/s",
         "Quorvane - first tours - 2000 attempts/s, + - * to change, Space to pause"},
        {"1234.6", "Quorvane - any key begins the search, at 1235 attempts/s",
         "Quorvane - first tours - 1235 attempts/s, + - * to change, Space to pause"},
        {"62.5", "Quorvane - any key begins the search, at 62.5 attempts/s", nullptr},
        {"7.8125", "Quorvane - any key begins the search, at 7.81 attempts/s", nullptr},
        {"0.001", "Quorvane - any key begins the search, at 0.001 attempts/s", nullptr},
    };
    reset_test_device();
    pace_phase_hook = describe_search_phase;
    for (const auto &c : cases) {
        setenv("QUORVANE_PACE", c.setting, 1);
        pace_setup(true);
        char title[128];
        pace_title(title, sizeof title);
        EXPECT_STREQ(title, c.at_prompt) << c.setting;
        if (c.searching == nullptr) continue;
        source_table no_wait = sources;
        no_wait.pace_wait = [](uint64_t) {};
        swap_sources(no_wait);
        pace_attempt();
        pace_title(title, sizeof title);
        EXPECT_STREQ(title, c.searching) << c.setting;
    }
    // At the closing prompt, whatever the pace.
    pace_done(4242);
    char title[128];
    pace_title(title, sizeof title);
    EXPECT_STREQ(title, "Quorvane - done, seed 4242 - any key closes");
    unsetenv("QUORVANE_PACE");
    restore_real_sources();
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
        source_table no_wait = sources;
        no_wait.pace_wait = [](uint64_t) {};
        swap_sources(no_wait);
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
    uint64_t attempts = pace.attempts;

    setenv("QUORVANE_PACE", "100", 1);
    traced_run paced = run_traced({"N:30"});
    EXPECT_EQ(paced.status, 0);
    EXPECT_EQ(paced.phase, PHASE_FINAL);
    expect_same_search(paced, full);
    EXPECT_EQ(pace.attempts, attempts);
    // 10 ms an attempt, each waited for in full as the fake clock only moves by waiting.
    EXPECT_EQ(total(paced.waits), attempts * 10000000u);
    EXPECT_EQ(paced.waits.size(), attempts);
}

TEST_F(Pace, FastPaceWaitsInBatchesThatStillAddUp) {
    // 3000 a second is a third of a millisecond an attempt: the wait comes once the
    // search is ten milliseconds ahead, and the total is what the attempts are owed.
    setenv("QUORVANE_PACE", "3000", 1);
    traced_run paced = run_traced({"N:20"});
    uint64_t owed = pace.attempts * 1000000000u / 3000u;
    EXPECT_LT(paced.waits.size(), pace.attempts / 20);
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

// A pace clock of the test's own, moved only by the waits the pace asks for: each
// attempt then takes exactly one over the rate.
uint64_t own_ns;
uint64_t own_clock() {
    return own_ns;
}
void own_wait(uint64_t nanoseconds) {
    own_ns += nanoseconds;
}

// The device's own pace, its first attempt made at pace-clock second 100.
void start_own_pace() {
    reset_test_device();
    unsetenv("QUORVANE_PACE");
    own_ns = 100000000000u;
    source_table own = sources;
    own.pace_clock = own_clock;
    own.pace_wait = own_wait;
    swap_sources(own);
    pace_setup(true);
    pace_attempt();
}

// Attempts, with nothing accepted, until the pace's clock is `seconds` past second 100.
void attempt_until(double seconds) {
    uint64_t until = 100000000000u + static_cast<uint64_t>(seconds * 1e9);
    while (own_ns < until) pace_attempt();
}

TEST_F(Pace, OwnPaceDoublesEachSecondOfQuietAfterTwoAndComesBackAtAnAcceptance) {
    start_own_pace();
    const std::pair<double, double> quiet[] = {
        {1.9, 4000},   {2.05, 8000},    {2.9, 8000},   {3.05, 16000},
        {4.05, 32000}, {9.05, 1024000}, {14, 1024000}, // at most 256 times the device's pace
    };
    for (const auto &[seconds, rate] : quiet) {
        attempt_until(seconds);
        EXPECT_EQ(pace_rate(), rate) << seconds << " s";
    }
    EXPECT_TRUE(pace_quickened());
    char title[96];
    pace_title(title, sizeof title);
    EXPECT_STREQ(title, "Quorvane - first tours - 1024000 attempts/s, quiet, + - * to change, "
                        "Space to pause");
    // The acceptance is told after its attempt; the next attempt goes back.
    pace_acceptance();
    pace_attempt();
    EXPECT_EQ(pace_rate(), 4000);
    EXPECT_FALSE(pace_quickened());
    attempt_until(15.9);
    EXPECT_EQ(pace_rate(), 4000); // quiet counted from the acceptance
    attempt_until(16.5);
    EXPECT_EQ(pace_rate(), 8000);
}

// + and - set a steady pace from the rate shown; * goes to full speed and back to the
// device's own pace, quickening included. Taken quickened to 16000 a second.
TEST_F(Pace, KeysWhileQuickened) {
    struct {
        std::vector<int> keys;
        double rate;       // at once
        double rate_later; // after 4 more seconds of quiet
    } cases[] = {
        {{'+'}, 32000, 32000},
        {{'-'}, 2000, 2000}, // slower than the device's own, not merely less quickened
        {{'-', '-', '-', '-', '-'}, 125, 125},
        {{'*'}, 0, 0},
        {{'*', '*'}, 4000, 16000}, // quiet counted from the second *
        {{'+', '*', '*'}, 32000, 32000},
    };
    for (const auto &c : cases) {
        start_own_pace();
        attempt_until(3.5);
        ASSERT_EQ(pace_rate(), 16000);
        for (int key : c.keys) pace_key(key);
        EXPECT_EQ(pace_rate(), c.rate) << c.keys.size() << " keys, first " << c.keys[0];
        if (pace_rate() > 0) {
            uint64_t from = own_ns;
            while (own_ns < from + 4000000000u) pace_attempt();
        }
        EXPECT_EQ(pace_rate(), c.rate_later) << c.keys.size() << " keys, first " << c.keys[0];
    }
}

// A pace that is set stays steady however quiet the search is.
TEST_F(Pace, SetPaceStaysSteady) {
    for (const char *setting : {"4000", "100"}) {
        start_own_pace();
        setenv("QUORVANE_PACE", setting, 1);
        pace_setup(true);
        pace_attempt();
        attempt_until(6);
        EXPECT_EQ(pace_rate(), std::atof(setting)) << setting;
        EXPECT_FALSE(pace_quickened());
    }
}

// - stops at one attempt a second, from a paced or a full-speed search; QUORVANE_PACE
// keeps its own range.
TEST_F(Pace, MinusStopsAtOneAttemptASecond) {
    struct {
        const char *setting;
        int presses;
        double rate;
    } cases[] = {
        {"4", 5, 1}, {"1.5", 1, 1}, {"1", 1, 1}, {"0.25", 2, 0.25}, {"3", 1, 1.5},
    };
    for (const auto &c : cases) {
        start_own_pace();
        setenv("QUORVANE_PACE", c.setting, 1);
        pace_setup(true);
        pace_attempt();
        for (int k = 0; k < c.presses; k++) pace_key('-');
        EXPECT_EQ(pace_rate(), c.rate) << c.setting << " -" << c.presses;
    }
    // From full speed after one attempt in 100 s: half of that would be 0.005.
    start_own_pace();
    setenv("QUORVANE_PACE", "max", 1);
    pace_setup(true);
    pace_attempt();
    own_ns += 100000000000u;
    pace_key('-');
    EXPECT_EQ(pace_rate(), 1);
}

std::vector<std::pair<uint64_t, std::string>> titles_seen; // pace clock, title
void record_title() {
    char title[128];
    pace_title(title, sizeof title);
    titles_seen.emplace_back(sources.pace_clock(), title);
}

// The device's own pace from the start prompt on, the titles recorded.
void own_pace_at_prompt(uint32_t reading) {
    if (reading != 2) return;
    pace_title_listener = record_title;
    pace_setup(true);
}

// The closing title: the seed, how far the tour can be from the shortest, and the key.
const std::regex CLOSING_TITLE("Quorvane - done, seed 4242 - (at most [0-9]+\\.[0-9] % above the "
                               "shortest tour|the shortest tour) - any key closes");

// Quickened, the search makes the same candidates and decisions, sees the same clock
// readings and ends on the same tour: the quickening moves only the waits.
TEST_F(Pace, QuickenedRunMakesTheDecisionsOfAFullSpeedRun) {
    traced_run full = run_traced({"N:30"});
    uint64_t attempts = pace.attempts;
    titles_seen.clear();
    at_reading = own_pace_at_prompt;
    double fastest = 0;
    at_wait = [&fastest](size_t) { fastest = std::max(fastest, pace_rate()); };
    traced_run own = run_traced({"N:30"});
    pace_title_listener = nullptr;
    EXPECT_EQ(own.status, 0);
    expect_same_search(own, full);
    EXPECT_EQ(pace.attempts, attempts);
    // The reversal phase's 30,000 quiet attempts went faster than 4000 a second, the
    // three holds of a forced picture aside.
    EXPECT_GT(fastest, 4000);
    EXPECT_LT(total(own.waits), attempts * 1000000000u / 4000u + uint64_t{3} * 1500000000u);
    // The title says so, each time it changes, at most four times a second of the
    // pace's clock but for the changes of pace (eight doublings and a return at most).
    ASSERT_GE(titles_seen.size(), 3u);
    EXPECT_EQ(titles_seen.front().second,
              "Quorvane - any key begins the search, at 4000 attempts/s");
    EXPECT_TRUE(std::regex_match(titles_seen.back().second, CLOSING_TITLE))
        << titles_seen.back().second;
    bool quiet_said = false;
    for (size_t k = 1; k < titles_seen.size(); k++) {
        EXPECT_NE(titles_seen[k].second, titles_seen[k - 1].second) << "told again unchanged";
        quiet_said |=
            titles_seen[k].second.find(" attempts/s, quiet, + - * to change, Space to pause") !=
            std::string::npos;
    }
    EXPECT_TRUE(quiet_said);
    uint64_t span = titles_seen.back().first - titles_seen.front().first;
    EXPECT_LE(titles_seen.size(), span / 250000000u + 2 + 9);
}

void record_from_the_start(uint32_t reading) {
    if (reading == 1) pace_title_listener = record_title;
}

// The words name what the picture shows, from the first tour to the last sweeps'
// result, in order and each for at least a quarter second of the pace's clock; the
// rate stays as set.
TEST_F(Pace, TitleWordsFollowThePicturesAndStayAQuarterSecond) {
    setenv("QUORVANE_PACE", "40", 1);
    titles_seen.clear();
    at_reading = record_from_the_start;
    traced_run run = run_traced({"N:12"});
    pace_title_listener = nullptr;
    EXPECT_EQ(run.phase, PHASE_FINAL);
    ASSERT_GE(titles_seen.size(), 3u);
    EXPECT_EQ(titles_seen.front().second, "Quorvane - any key begins the search, at 40 attempts/s");
    EXPECT_TRUE(std::regex_match(titles_seen.back().second, CLOSING_TITLE))
        << titles_seen.back().second;
    const std::regex paced("Quorvane - (first tours|best first tour|moving sites|reversing "
                           "stretches|last sweeps) - 40 attempts/s, \\+ - \\* to change, Space "
                           "to pause");
    std::vector<std::string> words;
    uint64_t words_since = 0;
    for (size_t k = 1; k + 1 < titles_seen.size(); k++) {
        std::smatch match;
        ASSERT_TRUE(std::regex_match(titles_seen[k].second, match, paced)) << titles_seen[k].second;
        if (!words.empty() && words.back() == match[1].str()) continue;
        if (!words.empty()) {
            EXPECT_GE(titles_seen[k].first - words_since, 250000000u) << words.back();
        }
        words.push_back(match[1].str());
        words_since = titles_seen[k].first;
    }
    const std::vector<std::string> order = {"first tours", "best first tour", "moving sites",
                                            "reversing stretches", "last sweeps"};
    ASSERT_GE(words.size(), 4u);
    EXPECT_TRUE(std::equal(words.begin(), words.end(), order.begin())) << words.size();
}

} // namespace

namespace {

// Space typed at reading 40 pauses a search at the device's own pace; while it is
// paused a second passes at each wait (the manual clock and the pace's clock alike),
// and the screen, "Time elapsed" included, stands still. Enter goes on to the next
// picture and pauses there; Space goes on. The search is the one never paused.
TEST_F(Pace, PauseAndStepLeaveTheSearchAsItWas) {
    keeper_waits = true;
    at_reading = own_pace_at_prompt;
    traced_run plain = run_traced({"N:30"});
    pace_title_listener = nullptr;
    int pauses = 0;
    size_t waits_paused = 0;
    bool was_paused = false;
    std::vector<uint32_t> steps_at_pause;
    std::string screen_at_pause;
    bool screen_still = true;
    at_reading = [](uint32_t reading) {
        own_pace_at_prompt(reading);
        if (reading == 40) key_push(' ');
    };
    at_wait = [&](size_t) {
        if (!pace_paused()) {
            was_paused = false;
            return;
        }
        if (!was_paused) {
            pauses++;
            waits_paused = 0;
            steps_at_pause.push_back(steps_since_update);
            screen_at_pause = screen_text();
            was_paused = true;
        }
        screen_still &= screen_text() == screen_at_pause;
        manual_seconds++;
        if (++waits_paused == 3) key_push(pauses == 1 ? 13 : ' ');
    };
    keeper_waits = true;
    traced_run paused = run_traced({"N:30"});
    pace_title_listener = nullptr;
    EXPECT_EQ(paused.status, 0);
    expect_same_search(paused, plain);
    EXPECT_EQ(pauses, 2);
    EXPECT_TRUE(screen_still) << "the screen moved while paused";
    // The step paused again at the attempt after a display update.
    ASSERT_EQ(steps_at_pause.size(), 2u);
    EXPECT_EQ(steps_at_pause[1], 1u);
}

// At the device's own pace each forced picture is held with no attempt made until
// its tour has been on the screen 1.5 s; at a pace that is set, none is.
TEST_F(Pace, ForcedPicturesAreHeldAtTheDevicesOwnPaceOnly) {
    for (bool own : {true, false}) {
        if (own)
            at_reading = own_pace_at_prompt;
        else
            setenv("QUORVANE_PACE", "4000", 1);
        std::vector<uint64_t> attempts_at; // pace.attempts at each wait
        at_wait = [&attempts_at](size_t) { attempts_at.push_back(pace.attempts); };
        traced_run run = run_traced({"N:30"});
        pace_title_listener = nullptr;
        EXPECT_EQ(run.status, 0);
        // The waits made with no attempt between them, summed, where a second or more.
        std::vector<uint64_t> holds;
        uint64_t still = 0;
        for (size_t k = 0; k < run.waits.size(); k++) {
            if (k > 0 && attempts_at[k] != attempts_at[k - 1]) {
                if (still >= 1000000000u) holds.push_back(still);
                still = 0;
            }
            still += run.waits[k];
        }
        if (still >= 1000000000u) holds.push_back(still);
        if (own) {
            // A new tour is held 1.5 s; a forced update of a tour drawn a moment ago
            // holds it for the rest of that.
            ASSERT_GE(holds.size(), 2u);
            EXPECT_EQ(holds[0], 1500000000u);
            for (uint64_t h : holds) EXPECT_LE(h, 1500000000u);
        } else {
            EXPECT_TRUE(holds.empty()) << holds.size();
        }
        unsetenv("QUORVANE_PACE");
        restore_real_sources();
    }
}

} // namespace
