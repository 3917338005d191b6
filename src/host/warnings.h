// The program's own lines on standard error ("quorvane: ..."), and their holding back
// while the terminal shows graphics mode: a line written there would be drawn over by
// the next frame, or lost with the alternate screen, and the user would never learn
// what went wrong. Held lines are written once each, in order, when the terminal is
// back in text mode: after the screen is cleared at the end, on exit, or when a signal
// ends the run.
#pragma once

// Writes "quorvane: " and the formatted text as one line on standard error, or holds
// it back while lines are held.
void warn(const char *format, ...) __attribute__((format(printf, 1, 2)));

// Graphics mode is about to be shown: from here lines are held, when standard error is
// the terminal that standard output is (otherwise they can be read where they go).
void warnings_hold();
// Writes the lines held back, and holds no more.
void warnings_release();
// The same from a signal handler: only async-signal-safe calls.
void warnings_release_from_signal();
