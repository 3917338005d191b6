// The search schedule's values: its four phases over one accepted tour, the
// acceptance threshold, and the phase, counters, distances and clock readings it
// keeps. They stand below the display, whose panel shows the distances and the
// elapsed time; the loop that runs the schedule is schedule/search_loop.h.
#pragma once
#include "settings/figures.h"

#include <cstddef>
#include <cstdint>

constexpr int PHASE_MULTISTART = 1;
constexpr int PHASE_REINSERT = 2;
constexpr int PHASE_REVERSE = 3;
constexpr int PHASE_FINAL = 4;
// ACCEPT_THRESHOLD and REVERSAL_ATTEMPTS_PER_SITE are the original's figures
// (settings/figures.h).

// The current phase; only ever increases.
extern int16_t phase;
// Iterations since the last display update.
extern uint32_t steps_since_update;
// Iterations moved over from steps_since_update at each display update.
extern uint32_t total_steps;
// Length of the first tour; set by the run sequence, shown by the panel.
extern double initial_distance;
// Length of tour_next as of the last display update; shown by the panel.
extern double current_distance;
// Clock readings in whole seconds: start of the search, the last reading, the last
// display update, and the reading for which the elapsed time was last shown.
extern uint32_t start_time, current_time, last_update_time, last_elapsed_time;

// The schedule's values as a run begins: phase 1, counters, distances and clock
// readings at 0.
void reset_search_schedule();
// Reads the clock for the start of the search and sets the counters as the search
// begins; after the start prompt, before run_search.
void start_search_clock();
// The phase whose work the tour on the screen shows: 0 before the first display update
// (the first tour, while the first tours are built), then the phase of each update, or
// the phase before it when the update was forced by the change (the best first tour
// is drawn as moving sites begins). Read only by the title.
extern int16_t pictured_phase;
// What the picture shows, in a few words for the title: "first tours", "best first
// tour", "moving sites", "reversing stretches" or "last sweeps".
void describe_search_phase(char *buffer, size_t size);
// The loop itself, run_search, is in schedule/search_loop.h.
