// The pace of the search (pace.h): the rate, its keys, and the wait between attempts.
//
// Where graphics mode is shown to a person (a window, the terminal, the page's canvas)
// the search starts at SHOWN_RATE: it was written for processors thousands of times
// slower than today's, and its display interval and "Time elapsed" were made for a
// search that takes a minute; at full speed it is over before the first picture.
// Off-screen nothing is watched, so the search runs at full speed there, and scripts,
// pipes and every comparison of results are as they always were.
//
// The schedule is absolute: attempt k after the last change of pace is due at
// base + k / rate, so the waits add up to the attempts divided by the rate, whatever
// each wait really lasted. A wait is made only once the search is at least
// MIN_WAIT_NS ahead, so a fast pace waits every few attempts, not on each. While a key
// is waiting, the search runs unpaced, so the poll that takes it (an Escape, a + or -)
// comes as soon as the search would make it at full speed; the schedule starts anew
// once the key is gone.
//
// The device's own pace quickens in a quiet stretch: after QUIET_NS with no candidate
// accepted it doubles, and again every QUICKEN_STEP_NS, up to QUICKEST_DOUBLINGS, and
// the next acceptance brings it back. The reversal phase makes num_sites x 1000
// attempts after its last display update and, once the sweeps have done their work,
// rarely accepts one: at the watchable pace that was a minute of a still picture.
// Quickened, it stays paced (full speed would disarm the hook, the title and the
// recorder's frame rule). The acceptance comes from the search's own accept step, after
// pace_attempt; the quiet is timed on the pace's clock.
//
// Where a person watches, the device's own pace also holds each picture forced by a
// change of phase until its tour has been on the screen HOLD_NS: at 4000 attempts a
// second the first tours of 81 sites are over in 20 ms, and the best of them would be
// followed at once by the result of moving sites. A hold is a wait like any other: the
// clock runs meanwhile.
//
// Space, typed by a person, pauses the search at its next attempt (so never in the
// middle of a picture), and Space again goes on; while paused, Enter goes on to the
// next picture the screen shows and pauses there. The time paused is left out of the
// search's seconds (clock_pause_begin), so a paused search makes the decisions it
// would have made unpaused for the same readings; keys the search's polls act on
// (Escape, + - *, Space, Enter) are left in the queue for them, any other is dropped.
//
// After a pause or a hold the schedule starts anew and the quiet count leaves that
// time out: the search neither catches up the time nor quickens because of it.
//
// Nothing here reads clock_seconds: the search's decisions see the same clock
// readings paced or not, quickened or not.
#include "pace/pace.h"

#include "capture/recording.h"
#include "host/warnings.h"
#include "keyboard/keyboard.h"
#include "machine/clock.h"
#include "machine/screen.h"
#include "machine/sources.h"
#include "settings/figures.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

pace_state pace{};
void (*pace_title_listener)();
void (*pace_phase_hook)(char *buffer, size_t size);

namespace {

// A wait shorter than this is not worth its cost (a window's wait drains the event
// queue, tens of microseconds): the search goes on and waits for several attempts at
// once, at most about a hundred times a second.
constexpr uint64_t MIN_WAIT_NS = 10000000;
// The longest single wait; a longer one is made of several, so a change of pace made
// meanwhile by the window's own keys (which bring no key to end the wait) takes effect
// within this.
constexpr uint64_t WAIT_SLICE_NS = 100000000;
// The pace a person watches at (held steady, about 25 s for 81 sites and 100 s for
// 240; quickening in quiet stretches, about 7 s and 30 s).
constexpr double SHOWN_RATE = 4000;
// The rates the schedule can represent; a value beyond them is taken as the nearest.
constexpr double LOWEST_RATE = 1e-6;
constexpr double HIGHEST_RATE = 1e12;
// A measured rate needs some time to measure over.
constexpr uint64_t SHORTEST_MEASURE_NS = 1000;
// The slowest pace - reaches: one attempt a second (QUORVANE_PACE may ask for less).
constexpr double SLOWEST_KEY_RATE = 1;
// The device's own pace doubles once nothing has been accepted for this long, and
// again each step after, at most so many times (4000 a second becomes 1,024,000).
constexpr uint64_t QUIET_NS = 2000000000;
constexpr uint64_t QUICKEN_STEP_NS = 1000000000;
constexpr int QUICKEST_DOUBLINGS = 8;
// No word of the title (what the picture shows, "quiet") changes sooner than this
// after it appeared, so that each can be read.
constexpr uint64_t TITLE_INTERVAL_NS = 250000000;
// How long a picture forced by a change of phase stays before the next attempt, at the
// device's own pace.
constexpr uint64_t HOLD_NS = 1500000000;
// A paused search looks round this often (a key ends the wait at once).
constexpr uint64_t PAUSE_SLICE_NS = 1000000000;
// A recording shows a longer pause as this long.
constexpr uint64_t LONGEST_RECORDED_PAUSE_NS = 2000000000;
// The keys of a pause, as their codes.
constexpr int SPACE_KEY = ' ';
constexpr int ENTER_KEY = 13;

// The hook runs for the first attempt (to note when the search began), while paced
// and while paused.
void pace_rearm() {
    pace.hook_armed = !pace.search_begun || pace.rate > 0 || pace.paused;
}

double clamp_rate(double value) {
    if (value < LOWEST_RATE) return LOWEST_RATE;
    if (value > HIGHEST_RATE) return HIGHEST_RATE;
    return value;
}

// The closing prompt's title, with what the run says of its tour when it said something.
void compose_done_title(char *buffer, size_t size) {
    std::snprintf(buffer, size, "Quorvane - done, seed %u%s%s - any key closes",
                  static_cast<unsigned>(pace.done_seed), pace.done_words[0] != '\0' ? " - " : "",
                  pace.done_words);
}

// The rate as the title gives it: three significant digits below 100, whole attempts
// above.
void format_rate(char *number, size_t size) {
    int decimals = pace.rate >= 100 ? 0 : 2 - static_cast<int>(std::floor(std::log10(pace.rate)));
    std::snprintf(number, size, "%.*f", decimals, pace.rate);
    if (std::strchr(number, '.') != nullptr) {
        size_t end = std::strlen(number);
        while (end > 0 && number[end - 1] == '0') number[--end] = '\0';
        if (end > 0 && number[end - 1] == '.') number[--end] = '\0';
    }
}

void compose_title(char *buffer, size_t size) {
    char number[64] = "";
    if (pace.rate > 0) format_rate(number, sizeof number);
    if (pace.run_done) {
        compose_done_title(buffer, size);
        return;
    }
    if (pace.paused) {
        std::snprintf(buffer, size,
                      "Quorvane - paused - Space to go on, Enter for the next picture");
        return;
    }
    if (!pace.search_begun) {
        // The start prompt: any key begins, and + - * mean nothing yet.
        if (pace.rate <= 0)
            std::snprintf(buffer, size, "Quorvane - any key begins the search, at full speed");
        else
            std::snprintf(buffer, size, "Quorvane - any key begins the search, at %s attempts/s",
                          number);
        return;
    }
    if (pace.rate <= 0) {
        std::snprintf(buffer, size,
                      "Quorvane - full speed, the search may end at once - * to slow");
        return;
    }
    std::snprintf(buffer, size, "Quorvane - %s%s%s attempts/s, %s+ - * to change, Space to pause",
                  pace.words, pace.words[0] != '\0' ? " - " : "", number,
                  pace.quiet_said ? "quiet, " : "");
}

// Tells the listener of the title when its text has changed (or, forced, at all).
void tell_title(bool force) {
    char title[PACE_TITLE_SIZE];
    compose_title(title, sizeof title);
    if (!force && std::strcmp(title, pace.told_title) == 0) return;
    std::memcpy(pace.told_title, title, sizeof pace.told_title);
    if (pace_title_listener != nullptr) pace_title_listener();
}

// The title's "quiet" follows the quickening, but stays at least TITLE_INTERVAL_NS
// each way. True when it changed.
bool follow_quiet(uint64_t now) {
    bool quiet = pace.own_pace && pace.doublings > 0;
    if (quiet == pace.quiet_said || now - pace.quiet_said_at_ns < TITLE_INTERVAL_NS) return false;
    pace.quiet_said = quiet;
    pace.quiet_said_at_ns = now;
    return true;
}

// The title's words follow the pictures, each staying at least TITLE_INTERVAL_NS.
// True when they changed.
bool follow_words(uint64_t now) {
    if (!pace.words_stale || now - pace.words_at_ns < TITLE_INTERVAL_NS) return false;
    pace.words_stale = false;
    char wanted[PACE_WORDS_SIZE] = "";
    if (pace_phase_hook != nullptr) pace_phase_hook(wanted, sizeof wanted);
    if (std::strcmp(wanted, pace.words) == 0) return false;
    std::memcpy(pace.words, wanted, sizeof pace.words);
    pace.words_at_ns = now;
    return true;
}

void changed() {
    pace.schedule_stale = true;
    pace.changes++;
    pace_rearm();
    tell_title(false);
}

// A pace that is set: it stays as it is.
void set_rate(double value) {
    pace.rate = value > 0 ? clamp_rate(value) : 0;
    pace.own_pace = false;
    pace.doublings = 0;
    pace.quiet_said = false; // a person's choice shows at once
    changed();
}

// The device's own pace, doubled as long as the search has been quiet.
void quicken(uint64_t now) {
    if (pace.accepted) {
        pace.accepted = false;
        pace.quiet_since_ns = now;
    }
    uint64_t quiet = now - pace.quiet_since_ns;
    int wanted = 0;
    if (quiet >= QUIET_NS) {
        uint64_t steps = 1 + (quiet - QUIET_NS) / QUICKEN_STEP_NS;
        wanted = steps < QUICKEST_DOUBLINGS ? static_cast<int>(steps) : QUICKEST_DOUBLINGS;
    }
    if (wanted == pace.doublings) return;
    pace.doublings = wanted;
    pace.rate = std::ldexp(pace.device_rate, wanted);
    follow_quiet(now);
    changed();
}

// Back to the device's own pace, its quiet counted from now.
void own_pace_again() {
    pace.rate = pace.device_rate;
    pace.own_pace = true;
    pace.doublings = 0;
    pace.quiet_said = false;
    pace.accepted = false;
    pace.quiet_since_ns = sources.pace_clock();
    changed();
}

// Nanoseconds from the start of the schedule to when attempt `count` of it is due.
uint64_t due_after(uint64_t count) {
    long double ns = static_cast<long double>(count) * 1e9L / static_cast<long double>(pace.rate);
    if (ns > 1.8e19L) return UINT64_MAX / 2;
    return static_cast<uint64_t>(std::llround(ns));
}

// Pauses the search at its next attempt.
void pause_search() {
    pace.paused = true;
    pace.stepping = false;
    pace.paused_at_ns = sources.pace_clock();
    pace_rearm();
    tell_title(false);
}

// Goes on after a pause; with step set, only to the next picture. The time paused is
// left out of the quiet count and of the search's seconds, and a recording shows at
// most LONGEST_RECORDED_PAUSE_NS of it.
void go_on(bool step) {
    pace.paused = false;
    pace.stepping = step;
    clock_pause_end();
    uint64_t now = sources.pace_clock();
    uint64_t length = now - pace.paused_at_ns;
    pace.quiet_since_ns += length;
    if (length > LONGEST_RECORDED_PAUSE_NS)
        recording_leave_out((length - LONGEST_RECORDED_PAUSE_NS) / 1000000u);
    pace.schedule_stale = true;
    pace_rearm();
    tell_title(false);
}

// Whether the search's polls act on this key: it stays in the queue for them.
bool search_key(int code, bool typed) {
    if (code == ESCAPE_KEY || code == '+' || code == '-' || code == '*') return true;
    return typed && (code == SPACE_KEY || code == ENTER_KEY);
}

// The wait of a paused search, until a key for the search's polls is waiting (false:
// the search makes its attempts, the clock still stopped, until a poll takes it) or
// nothing can ever bring one (true: the pause is over). Any other key is dropped here.
bool pause_wait() {
    for (;;) {
        if (key_ready()) {
            bool typed = false;
            int code = key_peek(&typed);
            if (search_key(code, typed)) {
                clock_pause_end();
                return false;
            }
            clock_pause_begin();
            if (read_key() == 0 && key_ready()) read_key(); // a scan code goes with its 0
            continue;
        }
        clock_pause_begin();
        if (!key_sources_alive()) {
            go_on(false);
            return true;
        }
        sources.pace_wait(PAUSE_SLICE_NS);
    }
}

// Waits out a held picture, ended early by a key or a change of pace. Returns the
// pace's clock after it; the quiet count leaves the hold out.
uint64_t hold_wait(uint64_t now) {
    uint64_t began = now;
    unsigned changes = pace.changes;
    while (now < pace.hold_until_ns && !key_ready() && pace.changes == changes) {
        uint64_t wait = pace.hold_until_ns - now;
        sources.pace_wait(wait < WAIT_SLICE_NS ? wait : WAIT_SLICE_NS);
        now = sources.pace_clock();
    }
    pace.hold_until_ns = 0;
    pace.quiet_since_ns += now - began;
    pace.schedule_stale = true;
    return now;
}

} // namespace

double pace_parse(const char *text) {
    if (text == nullptr) return -1;
    if (std::strcmp(text, "max") == 0) return 0;
    // Digits with at most one decimal point, nothing else: no sign, exponent or space.
    int digits = 0, points = 0;
    for (const char *p = text; *p != '\0'; p++) {
        if (*p >= '0' && *p <= '9')
            digits++;
        else if (*p == '.' && points == 0)
            points++;
        else
            return -1;
    }
    if (digits == 0) return -1;
    double value = std::strtod(text, nullptr);
    if (!(value > 0) || !std::isfinite(value)) return -1;
    return clamp_rate(value);
}

void pace_setup(bool shown) {
    // Every value of the pace afresh (nothing of a run before: a pause, a hold, the
    // title told), then the device's pace.
    pace = {};
    pace.device_rate = shown ? SHOWN_RATE : 0;
    pace.rate = pace.device_rate;
    pace.own_pace = pace.device_rate > 0;
    pace.pausable = shown;
    const char *text = std::getenv("QUORVANE_PACE");
    if (text != nullptr && *text != '\0') {
        double value = pace_parse(text);
        if (value >= 0) {
            pace.rate = value;
            pace.own_pace = false;
        } else {
            char fallback[64];
            if (pace.device_rate > 0)
                std::snprintf(fallback, sizeof fallback, "at %.0f attempts/s", pace.device_rate);
            else
                std::snprintf(fallback, sizeof fallback, "at full speed");
            warn("QUORVANE_PACE=\"%s\" is not a number of attempts per second or max; the "
                 "search runs %s",
                 text, fallback);
        }
    }
    pace.schedule_stale = true;
    pace.changes++;
    pace_rearm();
    tell_title(true); // a new device shows it, whatever it showed before
}

double pace_rate() {
    return pace.rate;
}

bool pace_quickened() {
    return pace.own_pace && pace.doublings > 0;
}

void pace_faster() {
    if (pace.rate > 0) set_rate(pace.rate * 2);
}

void pace_slower() {
    if (pace_quickened()) {
        // Slower than the device's own pace, not merely less quickened.
        set_rate(pace.device_rate / 2);
        return;
    }
    if (pace.rate > 0) {
        if (pace.rate <= SLOWEST_KEY_RATE) return;
        set_rate(std::fmax(pace.rate / 2, SLOWEST_KEY_RATE));
        return;
    }
    if (!pace.search_begun) return;
    uint64_t elapsed = sources.pace_clock() - pace.search_begun_ns;
    if (elapsed < SHORTEST_MEASURE_NS) elapsed = SHORTEST_MEASURE_NS;
    double measured = static_cast<double>(pace.attempts) * 1e9 / static_cast<double>(elapsed);
    set_rate(std::fmax(measured / 2, SLOWEST_KEY_RATE));
}

void pace_toggle_full_speed() {
    if (pace.rate > 0) {
        pace.left_rate = pace.own_pace ? pace.device_rate : pace.rate;
        pace.left_own_pace = pace.own_pace;
        set_rate(0);
        return;
    }
    // From a start at full speed, back to the device's own pace.
    bool back_to_own = pace.left_rate > 0 ? pace.left_own_pace : true;
    double back = pace.left_rate > 0 ? pace.left_rate : pace.device_rate;
    pace.left_rate = 0;
    if (back <= 0) return;
    if (back_to_own)
        own_pace_again();
    else
        set_rate(back);
}

void pace_key(int code) {
    bool scan = pace.after_zero;
    pace.after_zero = code == 0 && !scan;
    if (scan || !pace.search_begun || pace.run_done) return;
    if (code == SPACE_KEY && pace.pausable && key_last_typed()) {
        if (pace.paused)
            go_on(false);
        else
            pause_search();
    }
    if (code == ENTER_KEY && pace.paused && key_last_typed()) go_on(true);
    if (code == '+') pace_faster();
    if (code == '-') pace_slower();
    if (code == '*') pace_toggle_full_speed();
}

void pace_title(char *buffer, size_t size) {
    compose_title(buffer, size);
}

void pace_done_words(const char *text) {
    std::snprintf(pace.done_words, sizeof pace.done_words, "%s", text);
}

bool pace_paused() {
    return pace.paused;
}

void pace_picture(bool forced, bool changed) {
    pace.words_stale = true;
    uint64_t now = sources.pace_clock();
    if (changed) pace.tour_drawn_ns = now;
    if (pace.stepping) {
        pause_search();
        return;
    }
    if (forced && pace.own_pace && pace.rate > 0 && now - pace.tour_drawn_ns < HOLD_NS)
        pace.hold_until_ns = pace.tour_drawn_ns + HOLD_NS;
}

void pace_done(uint16_t seed) {
    pace.run_done = true;
    pace.done_seed = seed;
    tell_title(false);
}

void pace_attempt_hook() {
    if (!pace.search_begun) {
        pace.search_begun = true;
        pace.search_begun_ns = sources.pace_clock();
        pace.quiet_since_ns = pace.search_begun_ns;
        pace.tour_drawn_ns = pace.search_begun_ns;
        pace.accepted = false;
        pace.words_stale = true;
        pace.words_at_ns = pace.search_begun_ns - TITLE_INTERVAL_NS;
        pace.schedule_stale = true;
        pace_rearm();
        follow_words(pace.search_begun_ns);
        tell_title(false); // the start prompt's title gives way
    }
    if (recording_active()) recording_attempt(pace.rate <= 0);
    if (pace.paused && !pause_wait()) return;
    if (pace.rate <= 0) return;
    uint64_t now = sources.pace_clock();
    if (pace.hold_until_ns != 0) now = hold_wait(now);
    if (pace.own_pace) quicken(now);
    bool words_changed = follow_words(now);
    if (follow_quiet(now) || words_changed) tell_title(false);
    if (key_ready()) {
        pace.schedule_stale = true; // unpaced until the search's poll has taken it
        return;
    }
    if (pace.schedule_stale) {
        pace.schedule_stale = false;
        pace.base_ns = now;
        pace.base_attempts = pace.attempts - 1;
    }
    uint64_t due = pace.base_ns + due_after(pace.attempts - pace.base_attempts);
    unsigned changes = pace.changes;
    while (due > now && due - now >= MIN_WAIT_NS) {
        uint64_t wait = due - now;
        sources.pace_wait(wait < WAIT_SLICE_NS ? wait : WAIT_SLICE_NS);
        if (key_ready()) {
            pace.schedule_stale = true;
            return;
        }
        if (pace.changes != changes) return; // the next attempt starts the new pace
        now = sources.pace_clock();
    }
}
