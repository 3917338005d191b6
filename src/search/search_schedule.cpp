// The search schedule's program-wide values: the phase, the counters, the distances
// shown and the clock readings, with their reset and their start (the loop that runs
// the schedule is in schedule/search_loop.h).
#include "search/search_schedule.h"

#include "platform/clock.h"
#include "sites/run_settings.h"

#include <cstdio>

int16_t phase = PHASE_MULTISTART;
uint32_t steps_since_update;
uint32_t total_steps;
double initial_distance;
double current_distance;
uint32_t start_time, current_time, last_update_time, last_elapsed_time;

void reset_search_schedule() {
    phase = PHASE_MULTISTART;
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
    switch (phase) {
    case PHASE_MULTISTART:
        std::snprintf(buffer, size, "first tours");
        break;
    case PHASE_REINSERT:
        std::snprintf(buffer, size, "moving sites");
        break;
    case PHASE_REVERSE: {
        uint64_t limit = static_cast<uint64_t>(num_sites) * REVERSAL_ATTEMPTS_PER_SITE;
        uint64_t share = limit > 0 ? uint64_t{steps_since_update} * 100 / limit : 0;
        std::snprintf(buffer, size, "reversing stretches %u %%", static_cast<unsigned>(share));
        break;
    }
    default:
        std::snprintf(buffer, size, "last sweeps");
        break;
    }
}
