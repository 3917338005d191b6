// Clock services. Elapsed times and timeouts come from the monotonic clock, so a
// change of the wall clock (midnight, daylight saving, an NTP step) never disturbs
// them; only the generator's seed comes from the calendar.
#include "machine/clock.h"

#include "host/warnings.h"
#include "machine/sources.h"

#include <cstdlib>
#include <cstring>
#include <ctime>

uint64_t clock_kept_milliseconds;
bool clock_kept_reading;
clock_pause_state clock_pause{};

#ifdef __EMSCRIPTEN__
#include <emscripten.h>

// In a web page: the browser's monotonic clock (performance.now, milliseconds since
// the page loaded) and its calendar (Date.now).
EM_JS(double, page_date_now, (), { return Date.now(); });

// Reading the browser's clock is a call out of WebAssembly, some 60 ns: more than a
// whole iteration of the search, which reads the clock on every one. So the page has a
// coarse clock of its own, as the native build reads the kernel's: the browser's clock
// read anew at every COARSE_READS-th reading, and at every reading of the precise
// clock (each wait and each turn of the browser reads it). It lags the browser's clock
// by the time since that reading: a few dozen iterations of the search, or the work
// done since (a display update), a fraction of the native coarse clock's resolution.
static const int COARSE_READS = 32;
static double coarse_now;
static int coarse_reads_left;

static double precise_now() {
    coarse_now = emscripten_get_now();
    coarse_reads_left = COARSE_READS;
    return coarse_now;
}

static double coarse_reading() {
    if (--coarse_reads_left <= 0) return precise_now();
    return coarse_now;
}

uint32_t monotonic_seconds() {
    double now = coarse_reading();
    clock_kept_milliseconds = static_cast<uint64_t>(now);
    clock_kept_reading = true;
    return static_cast<uint32_t>(now / 1000.0);
}

uint32_t system_calendar_seconds() {
    return static_cast<uint32_t>(page_date_now() / 1000.0);
}
#else
static uint64_t coarse_milliseconds_of(const timespec &now) {
    return static_cast<uint64_t>(now.tv_sec) * 1000u +
           static_cast<uint64_t>(now.tv_nsec) / 1000000u;
}

// The search reads the clock on every iteration: the coarse clock costs a fraction of
// the precise one, and its few milliseconds of resolution do not matter to seconds.
uint32_t monotonic_seconds() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
    clock_kept_milliseconds = coarse_milliseconds_of(now);
    clock_kept_reading = true;
    return static_cast<uint32_t>(now.tv_sec);
}

uint32_t system_calendar_seconds() {
    return static_cast<uint32_t>(std::time(nullptr));
}
#endif

uint32_t clock_seconds() {
    // The usual source called directly, so that it is inlined: the search reads the
    // clock on every iteration. Until the first pause its seconds are the reading's own.
    if (sources.clock_is_real) {
        uint32_t seconds = monotonic_seconds();
        if (clock_pause.paused_ms == 0) return seconds;
        return static_cast<uint32_t>((clock_kept_milliseconds - clock_pause.paused_ms) / 1000u);
    }
    return sources.clock() -
           static_cast<uint32_t>(clock_pause.paused_beside_source_ns / 1000000000u);
}

void clock_pause_begin() {
    if (clock_pause.on) return;
    clock_pause.on = true;
    if (sources.clock_is_real)
        clock_pause.began_ms = clock_coarse_milliseconds();
    else
        clock_pause.began_ns = sources.pace_clock();
}

void clock_pause_end() {
    if (!clock_pause.on) return;
    clock_pause.on = false;
    if (sources.clock_is_real)
        clock_pause.paused_ms += clock_coarse_milliseconds() - clock_pause.began_ms;
    else
        clock_pause.paused_beside_source_ns += sources.pace_clock() - clock_pause.began_ns;
}

void reset_clock_pause() {
    clock_pause = {};
}

// QUORVANE_SEED=N: the calendar starts at second N when it is first read with that
// value, and counts on with the real one from there, so a run's seed can be had again.
// A run begun again in the same process (the page's Run again) starts it anew
// (reset_calendar), so it gets the same seed, and the same sites, as a fresh start.
static bool calendar_moved;          // the calendar is the one QUORVANE_SEED started
static uint32_t calendar_start;      // the second it started at
static uint32_t calendar_start_real; // the real calendar's second then

// A whole number from 0 to 65535 in plain digits, or -1.
int calendar_seed_parse(const char *text) {
    if (text == nullptr || *text == '\0') return -1;
    long value = 0;
    for (const char *p = text; *p != '\0'; p++) {
        if (*p < '0' || *p > '9') return -1;
        value = value * 10 + (*p - '0');
        if (value > 65535) return -1;
    }
    return static_cast<int>(value);
}

void reset_calendar() {
    calendar_moved = false;
}

uint32_t calendar_seconds() {
    uint32_t real = sources.calendar();
    const char *text = std::getenv("QUORVANE_SEED");
    if (text == nullptr || *text == '\0') {
        calendar_moved = false;
        return real;
    }
    int seed = calendar_seed_parse(text);
    if (seed < 0) {
        calendar_moved = false;
        warn("QUORVANE_SEED=\"%s\" is not a whole number from 0 to 65535; the run keeps the "
             "real calendar",
             text);
        return real;
    }
    if (!calendar_moved || calendar_start != static_cast<uint32_t>(seed)) {
        calendar_moved = true;
        calendar_start = static_cast<uint32_t>(seed);
        calendar_start_real = real;
    }
    return calendar_start + (real - calendar_start_real);
}

#ifdef __EMSCRIPTEN__
uint64_t clock_milliseconds() {
    return static_cast<uint64_t>(precise_now());
}

uint64_t clock_nanoseconds() {
    return static_cast<uint64_t>(precise_now() * 1e6);
}

uint64_t clock_coarse_milliseconds() {
    return static_cast<uint64_t>(coarse_reading());
}

// The page's clock has no coarse form: the seconds and the waits are on one clock.
static int seconds_lag_milliseconds() {
    return 0;
}
#else
uint64_t clock_milliseconds() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000u +
           static_cast<uint64_t>(now.tv_nsec) / 1000000u;
}

uint64_t clock_nanoseconds() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000000000u + static_cast<uint64_t>(now.tv_nsec);
}

uint64_t clock_coarse_milliseconds() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
    return coarse_milliseconds_of(now);
}

// The seconds are the coarse clock's, which lags the precise one that waits are timed
// on by up to its resolution.
static int seconds_lag_milliseconds() {
    static const int lag = [] {
        timespec resolution;
        if (clock_getres(CLOCK_MONOTONIC_COARSE, &resolution) != 0 || resolution.tv_sec != 0)
            return 10;
        return static_cast<int>((resolution.tv_nsec + 999999L) / 1000000L);
    }();
    return lag;
}
#endif

int clock_milliseconds_to_next_second() {
    if (!sources.clock_is_real) return -1;
    // From the last reading of the seconds, which the caller has just made; a wait that
    // long (the precise clock's whole milliseconds, one more for the part cut off, and
    // the coarse clock's lag) ends with the seconds' clock past the next second.
    uint64_t running = clock_kept_milliseconds - clock_pause.paused_ms;
    return static_cast<int>(1000 - running % 1000) + 1 + seconds_lag_milliseconds();
}
