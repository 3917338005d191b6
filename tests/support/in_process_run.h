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
// The calendar second the seed is taken from, and a clock that stays at `seconds`.
void use_fixed_clocks(uint32_t calendar, uint32_t seconds);
// Runs the whole program (run_program) with these words after the program's name, as
// mutable strings the way a command line gives them; returns its status.
int run_program_with(std::vector<std::string> words);
// Calls `action` once, at the first poll of the keyboard at which row 24 of the
// screen starts at `column` with `text` (a prompt shown), in graphics mode.
void at_prompt(int column, const char *text, void (*action)());
