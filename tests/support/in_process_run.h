// Runs of the program inside a test tool or a test: through the program's own entry
// (run_program), off-screen, with keys only from the tool, and with the calendar
// second and the clock the tool fixes. A tool that wants the screen at a moment of
// the run (the start prompt, the closing prompt) takes it there from the keyboard's
// poll hook, so the run goes exactly as the program's.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// Graphics mode off-screen and standard input no source of keys.
void go_offscreen();
// Graphics mode on the device the program would choose (a window, the terminal, else
// off-screen), as run_program has it, without the run's other hooks (no recorder, no
// pace): for a benchmark of what a device costs.
void use_chosen_devices();
// The manual clock, the one clock of in-process runs: clock_seconds reads
// manual_seconds, the seed's calendar second is manual_calendar.
extern uint32_t manual_seconds;
// When non-zero, every clock reading advances the clock by one second after this many
// readings (so a loop that reads the clock sees time pass).
extern uint32_t readings_per_second;
extern uint32_t manual_calendar;
// Called on every clock reading, with the number of readings so far; a test may push
// keys from it to script what happens at a given moment.
extern void (*on_clock_reading)(uint32_t reading);
extern uint32_t clock_readings;
// When set, the n-th clock reading (counted from 1) returns clock_at(n) in place of
// manual_seconds, so a test can say what the clock shows at each moment.
extern uint32_t (*clock_at)(uint32_t reading);
// Puts the program on the manual clock, standing at `seconds` (no readings counted, no
// hooks, time passing only when a caller moves it), with this calendar second.
void use_fixed_clocks(uint32_t calendar, uint32_t seconds);
// Runs the whole program (run_program) with these words after the program's name, as
// mutable strings the way a command line gives them; returns its status.
int run_program_with(std::vector<std::string> words);
// Calls `action` once, at the first poll of the keyboard at which row 24 of the
// screen starts at `column` with `text` (a prompt shown), in graphics mode.
void at_prompt(int column, const char *text, void (*action)());
