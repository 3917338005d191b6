// The search schedule: multistart constructions, reinsertion sweeps, random
// reversals and final sweeps, one candidate an iteration. Between display updates
// the loop does no screen work beyond the elapsed time.
#include "search/search_schedule.h"

#include "platform/clock.h"
#include "platform/pace.h"
#include "search/nearest_neighbour.h"
#include "search/reinsertion.h"
#include "search/reversal.h"
#include "search/search_display.h"
#include "search/tour_store.h"
#include "sites/escape_poll.h"
#include "sites/layouts.h"
#include "sites/run_settings.h"

int16_t phase = PHASE_MULTISTART;
uint32_t steps_since_update;
uint32_t total_steps;
double initial_distance;
double current_distance;
uint32_t start_time, current_time, last_update_time, last_elapsed_time;

static uint16_t random_site() {
    return static_cast<uint16_t>(static_cast<unsigned>(next_random()) % num_sites);
}

void run_search() {
    uint32_t reversal_limit = static_cast<uint32_t>(num_sites) * 1000u;
    bool tour_changed = false;
    bool force_update = false;
    uint16_t sweep_index = 0;
    uint16_t last_subject = static_cast<uint16_t>(num_sites - 1);

    for (;;) {
        double result;
        if (phase == PHASE_MULTISTART) {
            result = nearest_neighbour_tour(random_site());
        } else if (phase == PHASE_REVERSE) {
            uint16_t a = random_site();
            uint16_t b, k;
            do {
                b = random_site();
                k = steps_between(a, b);
            } while (k < 3);
            result = reverse_segment(a, b, k);
            sweep_index = a;
        } else {
            result = reinsert_site(sweep_index);
            sweep_index = result < ACCEPT_THRESHOLD ? 0 : static_cast<uint16_t>(sweep_index + 1);
        }

        steps_since_update++;
        pace_attempt();
        current_time = clock_seconds();
        if (current_time != last_elapsed_time) {
            show_elapsed();
            last_elapsed_time = current_time;
        }

        if (result < ACCEPT_THRESHOLD) {
            copy_tour(tour_next, trial_next);
            tour_changed = true;
        } else {
            escape_pressed = poll_escape();
            if (escape_pressed) break;
        }

        if (phase == PHASE_MULTISTART && total_steps + steps_since_update >= num_sites) {
            phase = PHASE_REINSERT;
            force_update = true;
            sweep_index = 0;
        } else if (phase == PHASE_REINSERT && sweep_index == last_subject) {
            phase = PHASE_REVERSE;
            force_update = true;
        } else if (phase == PHASE_REVERSE && steps_since_update >= reversal_limit) {
            phase = PHASE_FINAL;
            force_update = true;
            sweep_index = 0;
        }

        if (force_update || (tour_changed && last_update_time + display_interval <= current_time)) {
            current_distance = tour_length(TOUR_NEXT);
            total_steps += steps_since_update;
            show_distances(1);
            escape_pressed = poll_escape();
            if (escape_pressed) break;
            steps_since_update = 0;
            draw_tour(0);
            draw_tour(1);
            if (escape_pressed) break;
            tour_changed = false;
            force_update = false;
            last_update_time = current_time;
            copy_tour(shown_next, tour_next);
        }

        if (phase == PHASE_FINAL && sweep_index == last_subject) break;
    }

    current_time = clock_seconds();
    show_elapsed();
    current_distance = tour_length(TOUR_NEXT);
    show_distances(1);
    if (tour_changed) {
        draw_tour(0);
        draw_tour(1);
    }
}
