// The run sequence: from the command line to the exit status.
#pragma once
#include "settings/exit_status.h"

#include <cstdint>

// Every value of a run as before it begins: the settings, the sites, the distances,
// the tour store, the constructions, the schedule's values and the Escape flag.
void reset_run();
// Sets a run up from its settings: the layout letter, the number of sites and the
// generator's seed, or the file of sites in place of the layout (then the count is
// the file's); the sites, the distances and the first tour, with the figures
// and the clock readings the first screen shows. Resets the run first. Returns
// RUN_GOES_ON, or the exit status (its message printed) of a fatal condition or of
// Escape during the distances.
[[nodiscard]] int prepare_run(char layout_letter, uint16_t count, uint16_t seed,
                              const char *sites_path = nullptr);
// Begins a run as the program starts (the screen's output state, the key queue, the
// calendar and the clock's time paused as at start-up), reads the command line and
// sets the run up from it, seeded from the calendar second, with the sites of
// QUORVANE_SITES when it names a file. Returns RUN_GOES_ON, or the exit status the run
// ends with: after the usage screen (status 0), a fatal condition, or Escape during
// the distances.
[[nodiscard]] int start_run(int argc, char **argv);
// Switches to graphics mode and shows the panel and the first tour.
void show_first_screen();
// Waits at the start prompt and, when a key other than Escape starts the search, sets
// its clock and counters and runs it to its end (start_search_clock, run_search);
// false when Escape at the prompt ran no search.
bool search_when_started();
// Once the search has ended (searched: it ran): how far the final tour can be from the
// shortest, for the closing title where a title is shown (pace_done_words), and the
// tour written out where QUORVANE_TOUR names a file. Nothing is worked out where
// neither asks.
void judge_final_tour(bool searched);
// Sets the hooks by which the screen finds its device and the recorder and the pace
// follow the run: the device chooser (devices/device_choice.h), graphics mode (a
// recording begins as it is entered and ends as it is left; the pace is set up once
// its device is known, since it depends on whether a person sees it), each picture
// presented (the recorder takes it), each key the Escape polls take (+, - and *
// set the pace) and the words of the title on what the search is doing.
// run_program calls it first; so do in-process tests that enter
// graphics mode themselves.
//
// Every hook of the program, where it is declared, and who sets it. A lower floor
// calls a higher one only through these, so they are all the calls that run up:
//   set here, once for the run:
//     device_chooser       machine/device.h        choose_device
//     graphics_mode_hook   machine/screen.h        follow_graphics_mode (recorder, pace)
//     presentation_hook    machine/screen.h        recording_present
//     poll_key_hook        keyboard/escape_poll.h  pace_key
//     pace_phase_hook      pace/pace.h             describe_search_phase
//   set by a part while it has something to do there:
//     terminal_ending_hook host/terminal.h         the recorder, while it records
//                                                  (recording_close_from_signal)
//     terminal_reply_hook  keyboard/keyboard.h     the terminal's question, once asked
//                                                  (terminal_query_start)
//     pace_title_listener  pace/pace.h             the device that shows the title,
//                                                  while it is open: the terminal, the
//                                                  window (through its host table), the
//                                                  page's canvas
// The replaceable sources (clocks, calendar, waits, the recording's write, the
// keyboard's poll) are no hooks: they are one table, machine/sources.h, filled with
// the real ones above all they name (run/real_sources.cpp); only tests change it.
//
// What runs at exit, registered with atexit as each part first needs it and run last
// registered first; in a run, so:
//   recording_stop       (capture/recording.cpp, at the first recording) closes the
//                        recording while the terminal can still say what went wrong;
//   swallow_at_exit      (devices/terminal/terminal_query.cpp, when the terminal is
//                        asked) takes the answers still owed;
//   terminal_restore     (host/terminal.cpp, terminal_init at the start) gives the
//                        terminal back and flushes standard output;
//   flush_at_exit        (host/terminal.cpp, at the first output when
//                        terminal_init has not run: a test tool) flushes it.
// The terminal is initialised before anything is written and asked while the
// distances are built (prepare_run, through ask_devices_ahead), before a recording
// can start, so in a run the order holds; a caller that enters graphics mode without
// prepare_run may have the terminal asked by its device after the recorder
// registers, and the owed answers are then taken first.
void connect_run_hooks();
// The whole run, from its command line to its exit status, which it returns on every
// way a run ends (a normal end, the usage screen, a fatal condition). It never ends
// the process: that is for the entries (main, the page's), so it may run again.
int run_program(int argc, char **argv);
