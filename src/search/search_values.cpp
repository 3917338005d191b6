// The search schedule's program-wide values: the phase, the counters, the distances
// shown and the clock readings.
#include "search/search_schedule.h"

int16_t phase = PHASE_MULTISTART;
uint32_t steps_since_update;
uint32_t total_steps;
double initial_distance;
double current_distance;
uint32_t start_time, current_time, last_update_time, last_elapsed_time;
double candidate_result;
bool literal_search;
