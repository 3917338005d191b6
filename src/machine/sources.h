// The program's replaceable sources, in one table: the clocks, the calendar, the
// pace's wait, the recording's write and the keyboard's poll. Its defaults are the
// real sources (REAL_SOURCES), built above all they name (run/real_sources.cpp); the
// program itself never changes it. In-process tests put a manual clock, a fake write
// or a poll of their own in its place through one helper (swap_sources,
// tests/support/test_sources.h), which also keeps the fields that say whether a real
// source is in place. Production code reads those fields and never compares a source
// with the real one.
#pragma once
#include <cstddef>
#include <cstdint>
#include <sys/types.h>

struct source_table {
    // Whole seconds of a monotonic clock (clock_seconds, clock.h).
    uint32_t (*clock)();
    // The real monotonic clock is in place: clock_seconds reads it inline (the search
    // reads the clock on every iteration and its loop must keep its speed), and the
    // clock can say when its next second comes (clock_milliseconds_to_next_second).
    bool clock_is_real;
    // Calendar seconds since 1970, which seed the generator (calendar_seconds).
    uint32_t (*calendar)();
    // Nanoseconds of a monotonic clock, for the search's pace (pace.h).
    uint64_t (*pace_clock)();
    // Waits up to so many nanoseconds for input from any source, returning early when
    // a key arrives; takes no key.
    void (*pace_wait)(uint64_t nanoseconds);
    // Milliseconds of a monotonic clock, for a recording's frame delays (capture/).
    uint64_t (*recording_clock)();
    // The recording's clock may be read in a signal handler: the real one is only
    // clock_gettime. Otherwise the handler that closes a recording takes the last
    // frame's time.
    bool recording_clock_signal_safe;
    // Writes a recording's bytes at an offset of the file (pwrite), or a stream's next
    // bytes (offset -1). A signal handler never calls it: what it writes goes out with
    // write() itself, the one call that is safe there.
    ssize_t (*recording_write)(int fd, const void *data, size_t length, off_t offset);
    // Called first thing in every key_ready and read_key: a test acts there at a
    // chosen poll of a chosen moment of a run. nullptr in the program itself.
    void (*keyboard_poll)();
};

extern const source_table REAL_SOURCES;
// The sources in use.
extern source_table sources;

// The real sources that have no other home (run/real_sources.cpp): a recording's
// bytes written at an offset (pwrite) or, at offset -1, as a stream's next bytes
// (write).
ssize_t write_at(int fd, const void *data, size_t length, off_t offset);
