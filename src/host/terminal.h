// The user's terminal: what standard input and output are, raw mode, buffered
// output, and the restoration of the terminal on every way out (normal end, exit,
// SIGINT, SIGTERM, SIGHUP) and across a suspend with Ctrl+Z.
#pragma once
#include <cstddef>

// Whether standard input / standard output is a terminal (decided once, at first use).
bool stdin_is_tty();
bool stdout_is_tty();
// Whether TERM names a terminal that takes escape sequences: set, not empty and not
// "dumb". Read anew at each call.
bool term_takes_escapes();

// Appends bytes to the output buffer for standard output.
void term_write(const char *data, size_t length);
void term_puts(const char *text);
// Writes the output buffer to standard output now.
void term_flush();

// Puts the terminal into raw mode (non-canonical, no echo; Ctrl+C and Ctrl+Z still
// signal) when standard input is a terminal, and registers the restoration.
void terminal_init();
// Restores the terminal as it was found (safe to call more than once).
void terminal_restore();

// Sequences written when the terminal is given back to the user (on any exit or
// suspend) and when it is taken again (after fg). A graphics device that uses the
// alternate screen sets them while it is open; "" when nothing is needed.
void terminal_set_leave_sequence(const char *leave, const char *resume);
// The terminal owes answers to a question just asked, for at most the given
// milliseconds from now; 0 once its last answer (the device attributes) has come. What
// is still owed is taken (read and dropped) before the terminal is given back, on
// every way out, so that no answer is typed into the shell.
void terminal_answers_owed(int milliseconds);
// Whether a device has taken the terminal's screen (a leave sequence is set).
bool terminal_screen_taken();

// Called first by the handler of a signal that ends the program (it must be
// async-signal-safe); set by whoever has something to finish (the recorder).
extern void (*volatile terminal_ending_hook)();

// Set by the signal handlers; cleared by whoever acts on them.
extern volatile int terminal_resized; // SIGWINCH seen
extern volatile int terminal_resumed; // continued after a suspend
// Counts both, and is never cleared: whoever must notice each one compares it with the
// count it last saw (a flag may have been cleared by someone else meanwhile).
extern volatile int terminal_events;
// Terminal size in cells (falls back to 80 x 25 when unknown).
void terminal_size(int *rows, int *columns);
