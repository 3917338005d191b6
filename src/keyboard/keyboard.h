// Keyboard services: one queue of DOS key codes fed by every input source (the
// terminal or the bytes of a pipe on standard input, the graphics window, a test
// script). Keys without a character give 0 and then their PC scan code.
#pragma once
#include <cstdint>

// Non-zero if a key code is waiting; never waits. Cheap: the sources are polled at
// most about once a millisecond.
int key_ready();
// Takes the next key code, waiting for it without burning a CPU. Returns 27 (Escape)
// when no source can ever deliver a key again.
int read_key();
// Whether the code read_key returned last was typed by a person: a key of the window
// or the page, or of standard input when it is a terminal (a quit request counts as
// typed). Keys from a pipe or a file on standard input are not.
bool key_last_typed();
// The code read_key would return next without taking it, and whether it was typed;
// -1 when none is waiting (call key_ready first: this looks at no source).
int key_peek(bool *typed);
// Whether a key is waiting or some source could still deliver one.
bool key_sources_alive();
// Waits up to the given number of milliseconds for input from any source, returning
// early when a key arrives. Never takes a key.
void wait_for_input(int milliseconds);
// The same, for so many nanoseconds (whole milliseconds of them: the caller makes up
// the rest). The search's pace waits with it.
void wait_for_input_nanoseconds(uint64_t nanoseconds);

// --- for the devices and tests ---
// The descriptor keys are read from (standard input), or -1 when it is no source of
// keys (ignored, or at its end). A device's wait watches it beside its own events.
int key_input_fd();
// Appends one code to the queue.
void key_push(int code);
// Appends a key without a character: 0, then its scan code.
void key_push_scan(int scan_code);
// Set when a source has asked the program to stop (a window closed): from then on
// every poll sees Escape and read_key returns 27.
void key_request_quit();
// Stops reading standard input for keys (in-process tests script the queue instead).
void keyboard_ignore_stdin();
// Empties the queue and forgets a quit request (in-process tests, between runs).
void keyboard_reset();
// Receives each answer of the terminal that came in among the keys (the key
// decoder's replies, key_decoder.h); set by whoever asked (terminal_query.h).
extern void (*terminal_reply_hook)(const unsigned char *sequence, int length);
// Until the given time (clock_milliseconds), answers of the terminal may still come:
// a lone Escape waits longer meanwhile (key_decoder.h). 0: none expected.
void keyboard_expect_replies_until(uint64_t milliseconds);
// Waits up to the given milliseconds for standard input and takes what came: keys
// into the queue, answers to terminal_reply_hook. For whoever waits for an answer.
// False when nothing more can be taken: standard input is no source, or the queue is
// full of keys not yet read (the rest waits in the terminal, behind them).
bool keyboard_take_input(int milliseconds);
