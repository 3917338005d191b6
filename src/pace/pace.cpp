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
// Nothing here reads clock_seconds: the search's decisions see the same clock
// readings paced or not.
#include "pace/pace.h"

#include "capture/recording.h"
#include "platform/clock.h"
#include "platform/keyboard.h"
#include "platform/screen.h"
#include "platform/warnings.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

uint64_t pace_attempts;
bool pace_hook_armed = true;
unsigned pace_changes;
void (*pace_title_listener)();

namespace {

// A wait shorter than this is not worth its cost (a window's wait drains the event
// queue, tens of microseconds): the search goes on and waits for several attempts at
// once, at most about a hundred times a second.
constexpr uint64_t MIN_WAIT_NS = 10000000;
// The longest single wait; a longer one is made of several, so a change of pace made
// meanwhile by the window's own keys (which bring no key to end the wait) takes effect
// within this.
constexpr uint64_t WAIT_SLICE_NS = 100000000;
// The pace a person watches at: about 25 s for 81 sites, 100 s for 240.
constexpr double SHOWN_RATE = 4000;
// The rates the schedule can represent; a value beyond them is taken as the nearest.
constexpr double LOWEST_RATE = 1e-6;
constexpr double HIGHEST_RATE = 1e12;
// A measured rate needs some time to measure over.
constexpr uint64_t SHORTEST_MEASURE_NS = 1000;

double rate;              // attempts a second; 0: full speed
double device_rate;       // the pace of the device showing graphics mode (0: full speed)
double left_rate;         // the pace * left for full speed (0: none)
bool search_begun;        // the first attempt has been made
uint64_t search_begun_ns; // when
uint64_t base_ns;         // when the schedule started
uint64_t base_attempts;   // pace_attempts then
bool schedule_stale;      // the schedule must start anew at the next attempt
bool after_zero;          // the last key code taken was 0: a scan code follows

void wait_on_input(uint64_t nanoseconds) {
    // wait_for_input counts whole milliseconds; the schedule makes up the rest.
    wait_for_input(static_cast<int>(nanoseconds / 1000000u));
}

// The hook runs for the first attempt (to note when the search began) and while paced.
void pace_rearm() {
    pace_hook_armed = !search_begun || rate > 0;
}

double clamp_rate(double value) {
    if (value < LOWEST_RATE) return LOWEST_RATE;
    if (value > HIGHEST_RATE) return HIGHEST_RATE;
    return value;
}

void changed() {
    schedule_stale = true;
    pace_changes++;
    pace_rearm();
    if (pace_title_listener != nullptr) pace_title_listener();
}

void set_rate(double value) {
    rate = value > 0 ? clamp_rate(value) : 0;
    changed();
}

// Nanoseconds from the start of the schedule to when attempt `count` of it is due.
uint64_t due_after(uint64_t count) {
    long double ns = static_cast<long double>(count) * 1e9L / static_cast<long double>(rate);
    if (ns > 1.8e19L) return UINT64_MAX / 2;
    return static_cast<uint64_t>(std::llround(ns));
}

} // namespace

uint64_t (*pace_clock)() = clock_nanoseconds;
void (*pace_wait)(uint64_t nanoseconds) = wait_on_input;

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
    device_rate = shown ? SHOWN_RATE : 0;
    rate = device_rate;
    left_rate = 0;
    search_begun = false;
    pace_attempts = 0;
    after_zero = false;
    const char *text = std::getenv("QUORVANE_PACE");
    if (text != nullptr && *text != '\0') {
        double value = pace_parse(text);
        if (value >= 0) {
            rate = value;
        } else {
            char fallback[64];
            if (device_rate > 0)
                std::snprintf(fallback, sizeof fallback, "at %.0f attempts/s", device_rate);
            else
                std::snprintf(fallback, sizeof fallback, "at full speed");
            warn("QUORVANE_PACE=\"%s\" is not a number of attempts per second or max; the "
                 "search runs %s",
                 text, fallback);
        }
    }
    changed();
}

double pace_rate() {
    return rate;
}

void pace_faster() {
    if (rate > 0) set_rate(rate * 2);
}

void pace_slower() {
    if (rate > 0) {
        set_rate(rate / 2);
        return;
    }
    if (!search_begun) return;
    uint64_t elapsed = pace_clock() - search_begun_ns;
    if (elapsed < SHORTEST_MEASURE_NS) elapsed = SHORTEST_MEASURE_NS;
    double measured = static_cast<double>(pace_attempts) * 1e9 / static_cast<double>(elapsed);
    set_rate(measured / 2);
}

void pace_toggle_full_speed() {
    if (rate > 0) {
        left_rate = rate;
        set_rate(0);
        return;
    }
    double back = left_rate > 0 ? left_rate : device_rate;
    left_rate = 0;
    if (back > 0) set_rate(back);
}

void pace_key(int code) {
    bool scan = after_zero;
    after_zero = code == 0 && !scan;
    if (scan || !search_begun) return;
    if (code == '+') pace_faster();
    if (code == '-') pace_slower();
    if (code == '*') pace_toggle_full_speed();
}

void pace_title(char *buffer, size_t size) {
    if (rate <= 0) {
        std::snprintf(buffer, size, "Quorvane - full speed, * to slow");
        return;
    }
    // Three significant digits below 100, whole attempts above.
    char number[64];
    int decimals = rate >= 100 ? 0 : 2 - static_cast<int>(std::floor(std::log10(rate)));
    std::snprintf(number, sizeof number, "%.*f", decimals, rate);
    if (std::strchr(number, '.') != nullptr) {
        size_t end = std::strlen(number);
        while (end > 0 && number[end - 1] == '0') number[--end] = '\0';
        if (end > 0 && number[end - 1] == '.') number[--end] = '\0';
    }
    std::snprintf(buffer, size, "Quorvane - %s attempts/s, + - * to change", number);
}

void pace_attempt_hook() {
    if (!search_begun) {
        search_begun = true;
        search_begun_ns = pace_clock();
        schedule_stale = true;
        pace_rearm();
    }
    if (recording_active()) recording_attempt(rate <= 0);
    if (rate <= 0) return;
    uint64_t now = pace_clock();
    if (key_ready()) {
        schedule_stale = true; // unpaced until the search's poll has taken it
        return;
    }
    if (schedule_stale) {
        schedule_stale = false;
        base_ns = now;
        base_attempts = pace_attempts - 1;
    }
    uint64_t due = base_ns + due_after(pace_attempts - base_attempts);
    unsigned changes = pace_changes;
    while (due > now && due - now >= MIN_WAIT_NS) {
        uint64_t wait = due - now;
        pace_wait(wait < WAIT_SLICE_NS ? wait : WAIT_SLICE_NS);
        if (key_ready()) {
            schedule_stale = true;
            return;
        }
        if (pace_changes != changes) return; // the next attempt starts the new pace
        now = pace_clock();
    }
}
