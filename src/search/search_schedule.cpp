// The search schedule's program-wide values: the phase, the counters, the distances
// shown and the clock readings, with their reset and their start (the loop that runs
// the schedule is in schedule/search_loop.h).
#include "search/search_schedule.h"

#include "machine/clock.h"
#include "settings/run_settings.h"

#include <cstdio>

int16_t phase = PHASE_MULTISTART;
int16_t pictured_phase;
uint32_t steps_since_update;
uint32_t total_steps;
double initial_distance;
double current_distance;
uint32_t start_time, current_time, last_update_time, last_elapsed_time;

void reset_search_schedule() {
    phase = PHASE_MULTISTART;
    pictured_phase = 0;
    steps_since_update = total_steps = 0;
    initial_distance = current_distance = 0;
    start_time = current_time = last_update_time = last_elapsed_time = 0;
}

void start_search_clock() {
    start_time = clock_seconds();
    last_update_time = current_time = last_elapsed_time = start_time;
    total_steps = 1;
    steps_since_update = 1;
}

void describe_search_phase(char *buffer, size_t size) {
    const char *words = "first tours";
    if (pictured_phase == PHASE_MULTISTART) words = "best first tour";
    if (pictured_phase == PHASE_REINSERT) words = "moving sites";
    if (pictured_phase == PHASE_REVERSE) words = "reversing stretches";
    if (pictured_phase == PHASE_FINAL) words = "last sweeps";
    std::snprintf(buffer, size, "%s", words);
}
