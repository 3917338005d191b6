// Clock services: whole seconds of a monotonic clock for elapsed times and timeouts,
// and the calendar time that seeds the generator.
#pragma once
#include <cstdint>

// Whole seconds of a monotonic clock; only differences of readings mean anything.
// The time the search has spent paused (clock_pause_begin) is left out.
uint32_t clock_seconds();
// The search is paused from now until clock_pause_end: clock_seconds stands still
// meanwhile, so a paused search sees the readings it would have seen unpaused.
// Measured on the clock the seconds come from (the coarse milliseconds), so a reading
// never goes back; beside a replaced source of seconds, on the pace's clock, in whole
// seconds.
void clock_pause_begin();
void clock_pause_end();
// The time the search has spent paused, in one place. A replaced source of seconds
// tells nothing finer than its whole seconds, and a test's source counts its readings:
// the time paused beside it is measured on the pace's clock (sources.h) and taken off
// in whole seconds.
struct clock_pause_state {
    uint64_t paused_ms;               // milliseconds paused so far, left out of clock_seconds
    uint64_t paused_beside_source_ns; // the same beside a replaced source of seconds
    bool on;                          // between clock_pause_begin and clock_pause_end
    uint64_t began_ms;                // the coarse milliseconds then
    uint64_t began_ns;                // the pace's clock then, beside a replaced source
};
extern clock_pause_state clock_pause;
// Forgets the time paused (clock_pause = {}): a run begins with none (start_run).
void reset_clock_pause();
// Calendar time in whole seconds since 1970, or, with QUORVANE_SEED=N, a calendar that
// started at second N (a bad value: one line on standard error, and the real calendar).
uint32_t calendar_seconds();
// Forgets where QUORVANE_SEED started the calendar, so the next reading starts it
// there anew: a run begun again in the same process (the page's Run again) with the
// same QUORVANE_SEED gets the same seed, as a fresh start does.
void reset_calendar();
// A value of QUORVANE_SEED: a whole number from 0 to 65535 in plain digits, else -1.
int calendar_seed_parse(const char *text);
// Milliseconds of the monotonic clock, for the platform's own pacing. Only
// clock_gettime underneath, so a signal handler may read it too.
uint64_t clock_milliseconds();
// Nanoseconds of the same clock, for the search's pace.
uint64_t clock_nanoseconds();
// The same from the coarse clock (a few milliseconds of resolution, much cheaper to
// read), for checks made on every iteration of a loop.
uint64_t clock_coarse_milliseconds();

// Milliseconds from the clock_seconds reading just made until the clock reads its next
// whole second (a little after, so a reading then sees the new second), for a wait
// that has nothing to do before the clock moves on; -1 when the seconds come from a
// replaced source, which says nothing of where in a second it stands.
int clock_milliseconds_to_next_second();

// The latest reading of the monotonic seconds, in milliseconds, and whether a call of
// clock_recent_coarse_milliseconds has used it yet: the search reads the clock and
// then polls the keyboard on every iteration, and one reading serves both.
extern uint64_t clock_kept_milliseconds;
extern bool clock_kept_reading;

// The coarse milliseconds of the clock_seconds reading made since the last call, when
// there is one (so a loop that reads the seconds and then polls reads the clock once),
// else of a new reading. May lag the clock by the time since that reading.
inline uint64_t clock_recent_coarse_milliseconds() {
    if (clock_kept_reading) {
        clock_kept_reading = false;
        return clock_kept_milliseconds;
    }
    return clock_coarse_milliseconds();
}

// The real sources of the seconds and of the calendar, the defaults of the table of
// sources (sources.h), through which clock_seconds and calendar_seconds read them.
uint32_t monotonic_seconds();
uint32_t system_calendar_seconds();
