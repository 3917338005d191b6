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

constexpr size_t PACE_TITLE_SIZE = 128;
constexpr size_t PACE_WORDS_SIZE = 40;

// Every value the pace keeps, in one place: pace_setup starts it afresh (pace = {}).
// The search reads and writes the first four inline, at every attempt.
struct pace_state {
    uint64_t attempts;           // attempts made since the search began (pace_attempt)
    bool hook_armed = true;      // pace_attempt has more to do than count (a first attempt, a pace)
    bool accepted;               // the search accepted a candidate since the last attempt
    unsigned changes;            // rises each time the pace changes
    double rate;                 // attempts a second; 0: full speed
    double device_rate;          // the pace of the device showing graphics mode (0: full speed)
    bool own_pace;               // the pace is the device's own, which quickens when quiet
    int doublings;               // how often the device's own pace is doubled now
    uint64_t quiet_since_ns;     // the last acceptance (or the start of the quiet count)
    bool pausable;               // a person sees the search: typed Space pauses it
    bool paused;                 // Space paused the search (it waits at its next attempt)
    bool stepping;               // Enter: pause again at the next picture
    uint64_t paused_at_ns;       // when the pause began
    uint64_t hold_until_ns;      // a forced picture is held until then (0: none)
    uint64_t tour_drawn_ns;      // when the tour on the screen was drawn (or the search began)
    char words[PACE_WORDS_SIZE]; // what the title says the picture shows
    bool words_stale;            // a new picture: the words may have changed
    uint64_t words_at_ns;        // when they last changed
    bool quiet_said;             // the title says "quiet"
    uint64_t quiet_said_at_ns;   // when that last changed
    double left_rate;            // the pace * left for full speed (0: none)
    bool left_own_pace;          // * left the device's own pace
    bool run_done;               // the run is at its closing prompt
    uint16_t done_seed;          // and its seed
    char done_words[96];         // and what the run says of its tour then ("" for nothing)
    char told_title[PACE_TITLE_SIZE]; // the title as last told
    bool search_begun;                // the first attempt has been made
    uint64_t search_begun_ns;         // when
    uint64_t base_ns;                 // when the schedule started
    uint64_t base_attempts;           // attempts then
    bool schedule_stale;              // the schedule must start anew at the next attempt
    bool after_zero;                  // the last key code taken was 0: a scan code follows
};
extern pace_state pace;

// The part of pace_attempt that runs only when armed or recording.
void pace_attempt_hook();
// Called by the program's search as it accepts a candidate, after that attempt's
// pace_attempt: the device's own pace quickens while none is accepted. Read and
// cleared by the pace at the next attempt; it never reaches a decision of the search.
inline void pace_acceptance() {
    pace.accepted = true;
}

// Called by the search once an attempt, after its candidate: waits as long as the pace
// asks, and marks the end of the display work of the attempt before for the recorder.
inline void pace_attempt() {
    pace.attempts++;
    if (pace.hook_armed || recording_on) pace_attempt_hook();
}

// Starts a new search count at the pace of the device that shows graphics mode: a
// watchable one when shown is set (a person sees it), full speed otherwise, unless
// QUORVANE_PACE says otherwise (a bad value: one line on standard error naming the
// device's pace, which the search then keeps). The watchable pace is the device's own:
// it quickens while the search accepts nothing; a pace that is set (QUORVANE_PACE, +,
// -) stays as it is. Called once graphics mode has entered and its device is open;
// tells the title listener.
void pace_setup(bool shown);
// The rate in attempts a second; 0 at full speed.
double pace_rate();
// Whether the pace is the device's own quickened one (the search quiet for a while).
bool pace_quickened();
// Doubles the pace (nothing at full speed), steady from the rate shown.
void pace_faster();
// Halves the pace, down to one attempt a second, steady from the rate shown; from the
// quickened pace, half the device's own; from full speed, half the rate measured so far.
void pace_slower();
// Full speed at once; from full speed, back to the pace it left (the device's own,
// quickening included, when it left that), or to the device's own pace when it
// started at full speed.
void pace_toggle_full_speed();
// A key code taken by a poll of the search: + and - change the pace, * toggles full
// speed; typed by a person where one sees the search (keyboard.h, key_last_typed),
// Space pauses and goes on, and Enter, while paused, goes on to the next picture. A
// code that follows a 0 is a scan code, never one of them.
void pace_key(int code);
// Whether the search is paused.
bool pace_paused();
// The search has shown a picture (a display update, its drawing complete); forced: by
// a change of phase; changed: with a tour not drawn before. The title's words follow
// it; a step pauses here; at the device's own pace a forced picture is held before the
// next attempt until the tour on the screen has been there HOLD_NS (pace.cpp) since it
// was drawn (or since the search began, for the first tour): a forced update that
// redrew a tour shown long enough holds nothing.
void pace_picture(bool forced, bool changed);
// The title for a window, a terminal or the page. At the start prompt how to begin
// ("Quorvane - any key begins the search, at 4000 attempts/s"); during the search what
// the picture shows and the pace with its keys ("Quorvane - moving sites - 2000
// attempts/s, + - * to change, Space to pause", with "quiet, " before the keys while
// quickened); at full speed "Quorvane - full speed, the search may end at once - * to
// slow" (no pace is there to keep the rest up to date); paused "Quorvane - paused -
// Space to go on, Enter for the next picture"; at the closing prompt "Quorvane - done,
// seed 4242 - any key closes", with the words on the tour between when the run gave
// some ("Quorvane - done, seed 4242 - at most 4.1 % above the shortest tour - any key
// closes"). The words stay at least a quarter second each.
void pace_title(char *buffer, size_t size);
// Writes what the picture on the screen shows in a few words ("moving sites"); set by
// the run (nullptr: the title names nothing), asked after each picture.
extern void (*pace_phase_hook)(char *buffer, size_t size);
// The run is at its closing prompt: the title says so, names the run's seed and says
// that any key closes (the title's one composition of it is in pace.cpp).
void pace_done(uint16_t seed);
// What the closing title says of the final tour after the seed ("at most 4.1 % above
// the shortest tour"); set by the run before pace_done, cleared by pace_setup.
void pace_done_words(const char *words);
// Told when the title's text changes (at once for a change of pace, at most a few
// times a second for the search's progress); set by the device that shows the title
// while it is open (nullptr: none does).
extern void (*pace_title_listener)();

// Parses a value of QUORVANE_PACE: the rate (0 for "max"), or -1 when it is not a
// positive decimal number or "max".
double pace_parse(const char *text);
