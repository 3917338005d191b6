// The user's terminal: what standard input and output are, raw mode, buffered
// output, and the restoration of the terminal on every way out (normal end, exit,
// SIGINT, SIGTERM, SIGHUP) and across job control (Ctrl+Z, bg, fg).
#pragma once
#include <cstddef>

// Whether standard input / standard output is a terminal (decided once, at first use).
bool stdin_is_tty();
bool stdout_is_tty();
// Whether standard error is a terminal: a person is at it (asked anew at each call).
bool stderr_is_tty();
// Whether TERM names a terminal that takes escape sequences: set, not empty and not
// "dumb". Read anew at each call.
bool term_takes_escapes();

// Appends bytes to the output buffer for standard output.
void term_write(const char *data, size_t length);
void term_puts(const char *text);
// Writes the output buffer to standard output now.
void term_flush();
// Appends the line feeds that push what the terminal shows up into its scrollback, up
// to the cursor's row (a carriage return, then as many line feeds as it has rows), so
// that a screen cleared after them loses nothing the user had on it.
void term_scroll_away();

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
// is still owed is taken before the terminal is given back, on every way out, so that
// no answer is typed into the shell; what was read on the way to a suspend is kept
// for the keyboard, which takes it after the return as if it had just come.
void terminal_answers_owed(int milliseconds);
// Moves up to capacity bytes read from the terminal on the way to a suspend (owed
// answers, keys typed before them) into bytes; returns how many. The rest waits.
size_t terminal_take_early_input(unsigned char *bytes, size_t capacity);
// Whether a device has taken the terminal's screen (a leave sequence is set).
bool terminal_screen_taken();
// Whether the terminal is the program's to draw on and to read from: false while it is
// given back (suspended, or continued in the background, where nothing is drawn). Once
// the program is the terminal's foreground again it is taken here, with or without a
// SIGCONT (a shell's fg continues only a stopped job): raw mode, the resume sequence,
// and the resumed flag for the screen to be drawn anew.
bool terminal_is_ours();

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
