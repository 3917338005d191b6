// The table of the program's sources (sources.h) and its real defaults.
#include "platform/sources.h"

#include "platform/clock.h"
#include "platform/keyboard.h"

#include <unistd.h>

// A negative offset selects write at the descriptor's current position; pwrite leaves that
// position alone. A short count or -1 goes back to the caller unretried.
ssize_t write_at(int fd, const void *data, size_t length, off_t offset) {
    return offset < 0 ? ::write(fd, data, length) : ::pwrite(fd, data, length, offset);
}

namespace {

constexpr source_table REAL = {
    .clock = monotonic_seconds,
    .clock_is_real = true,
    .calendar = system_calendar_seconds,
    .pace_clock = clock_nanoseconds,
    .pace_wait = wait_for_input_nanoseconds,
    .recording_clock = clock_milliseconds,
    .recording_clock_signal_safe = true,
    .recording_write = write_at,
    .keyboard_poll = nullptr,
};

} // namespace

const source_table REAL_SOURCES = REAL;
// Copied from a compile-time constant, so it is filled before any static object's constructor
// runs.
source_table sources = REAL;
