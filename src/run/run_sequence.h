// The run sequence: from the command line to the exit status.
#pragma once
#include "sites/exit_status.h"

#include <cstdint>

// Every value of a run as before it begins: the settings, the sites, the distances,
// the tour store, the constructions, the schedule's values and the Escape flag.
void reset_run();
// Sets a run up from its settings: the layout letter, the number of sites and the
// generator's seed; the sites, the distances and the first tour, with the figures
// and the clock readings the first screen shows. Resets the run first. Returns
// RUN_GOES_ON, or the exit status (its message printed) of a fatal condition or of
// Escape during the distances.
[[nodiscard]] int prepare_run(char layout_letter, uint16_t count, uint16_t seed);
// Begins a run as the program starts (the screen's output state, the key queue and the
// calendar as at start-up), reads the command line and sets the run up from it, seeded from the
// calendar second. Returns RUN_GOES_ON, or the exit status the run ends with: after
// the usage screen (status 0), a fatal condition, or Escape during the distances.
[[nodiscard]] int start_run(int argc, char **argv);
// Switches to graphics mode and shows the panel and the first tour.
void show_first_screen();
// Waits at the start prompt and, when a key other than Escape starts the search, sets
// its clock and counters and runs it to its end (start_search_clock, run_search).
void search_when_started();
// Sets the hooks by which the recorder and the pace follow the run: graphics mode (a
// recording begins as it is entered and ends as it is left; the pace is set up once
// its device is known, since it depends on whether a person sees it), each picture
// presented (the recorder takes it), each key the Escape polls take (+, - and *
// set the pace) and the words of the title on what the search is doing.
// run_program calls it first; so do in-process tests that enter
// graphics mode themselves.
void connect_run_hooks();
// The whole run, from its command line to its exit status, which it returns on every
// way a run ends (a normal end, the usage screen, a fatal condition). It never ends
// the process: that is for the entries (main, the page's), so it may run again.
int run_program(int argc, char **argv);
