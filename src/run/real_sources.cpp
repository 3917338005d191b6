// The real sources the program runs on: the table of machine/sources.h filled with the
// real clocks (machine/clock.h), the keyboard's wait (keyboard/keyboard.h) and the
// recording's write. It is built here, above every part whose functions it names,
// while those parts read the table from below through machine/sources.h.
#include "keyboard/keyboard.h"
#include "machine/clock.h"
#include "machine/sources.h"

#include <unistd.h>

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
source_table sources = REAL;
