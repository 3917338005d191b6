// The pace of the search: how many attempts a second the user lets it make. Where a
// person watches (a window, the terminal, the page) the search starts at a watchable
// pace; off-screen at full speed, where this costs one count and one test an attempt.
// Paced, the search waits between attempts on the devices' input (never a spin), so a
// key ends the wait at once. QUORVANE_PACE sets the rate either way; it changes with
// + - and * (consumed by the search's own polls) and the window's Ctrl+F12 and Ctrl+F11.
#pragma once
#include <cstddef>
#include <cstdint>

#include "capture/recording.h"

// Attempts made since the search began; counted by pace_attempt.
extern uint64_t pace_attempts;
// Set while pace_attempt has more to do than count (the first attempt, a pace).
extern bool pace_hook_armed;
// The part of pace_attempt that runs only when armed or recording.
void pace_attempt_hook();

// Called by the search once an attempt, after its candidate: waits as long as the pace
// asks, and marks the end of the display work of the attempt before for the recorder.
inline void pace_attempt() {
    pace_attempts++;
    if (pace_hook_armed || recording_on) pace_attempt_hook();
}

// Starts a new search count at the pace of the device that shows graphics mode: a
// watchable one when shown is set (a person sees it), full speed otherwise, unless
// QUORVANE_PACE says otherwise (a bad value: one line on standard error naming the
// device's pace, which the search then keeps). Called once graphics mode has entered
// and its device is open; tells the title listener.
void pace_setup(bool shown);
// The rate in attempts a second; 0 at full speed.
double pace_rate();
// Doubles the pace (nothing at full speed).
void pace_faster();
// Halves the pace; from full speed, starts at half the rate measured so far.
void pace_slower();
// Full speed at once; from full speed, back to the pace it left, or to the device's
// own pace when it started at full speed.
void pace_toggle_full_speed();
// A key code taken by a poll of the search: + and - change the pace, * toggles full
// speed. A code that follows a 0 is a scan code, never one of them.
void pace_key(int code);
// The title for a window, a terminal or the page, with the pace and its keys:
// "Quorvane - 2000 attempts/s, + - * to change", or "Quorvane - full speed, * to slow".
void pace_title(char *buffer, size_t size);
// Rises each time the pace changes.
extern unsigned pace_changes;
// Told when the pace changes; set by the device that shows the title while it is
// open (nullptr: none does).
extern void (*pace_title_listener)();

// Parses a value of QUORVANE_PACE: the rate (0 for "max"), or -1 when it is not a
// positive decimal number or "max".
double pace_parse(const char *text);

// --- sources, replaced by in-process tests ---
// Nanoseconds of a monotonic clock.
extern uint64_t (*pace_clock)();
// Waits up to so many nanoseconds for input from any source, returning early when a
// key arrives; takes no key.
extern void (*pace_wait)(uint64_t nanoseconds);
