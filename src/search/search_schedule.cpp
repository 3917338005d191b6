// The search schedule: multistart constructions, reinsertion sweeps, random
// reversals and final sweeps, one candidate an iteration. Between display updates
// the loop does no screen work beyond the elapsed time. The schedule's program-wide
// values are defined in search_values.cpp, so that this loop can be built on its own.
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

// r mod num_sites without a division, set on entry: r is below 2^15 and num_sites
// below 2^8, so with m = floor(2^32 / num_sites) + 1, (r * m) >> 32 is exactly the
// quotient (the excess r (m - 2^32 / num_sites) / 2^32 stays below 1 / num_sites).
static uint64_t site_reciprocal;

static uint16_t site_of(uint32_t r) {
    uint32_t quotient = static_cast<uint32_t>((r * site_reciprocal) >> 32);
    return static_cast<uint16_t>(r - quotient * num_sites);
}

static uint16_t random_site() {
    return site_of(static_cast<uint32_t>(next_random()));
}

void run_search() {
    uint32_t reversal_limit = static_cast<uint32_t>(num_sites) * 1000u;
    bool tour_changed = false;
    bool force_update = false;
    uint16_t sweep_index = 0;
    uint16_t last_subject = static_cast<uint16_t>(num_sites - 1);
    // The fast forms read views of the tour and tables of dist, built here, before the
    // loop, and the view again after every acceptance; nothing is obtained in the loop.
    site_reciprocal = (uint64_t{1} << 32) / num_sites + 1;
    const bool fast = !literal_search;
    if (fast) {
        refresh_tour_view();
        prepare_fast_reinsertion();
        if (phase == PHASE_MULTISTART) prepare_fast_construction();
    }

    for (;;) {
        double result;
        if (phase == PHASE_MULTISTART) {
            uint16_t start = random_site();
            result = fast ? fast_nearest_neighbour_tour(start) : nearest_neighbour_tour(start);
        } else if (phase == PHASE_REVERSE) {
            uint16_t a = random_site();
            uint16_t b, k;
            do {
                b = random_site();
                k = fast ? fast_steps_between(a, b) : steps_between(a, b);
            } while (k < 3);
            result = fast ? fast_reverse_segment(a, b, k) : reverse_segment(a, b, k);
            sweep_index = a;
        } else {
            result = fast ? fast_reinsert_site(sweep_index) : reinsert_site(sweep_index);
            sweep_index = result < ACCEPT_THRESHOLD ? 0 : static_cast<uint16_t>(sweep_index + 1);
        }

        candidate_result = result;
        steps_since_update++;
        pace_attempt();
        current_time = clock_seconds();
        if (current_time != last_elapsed_time) {
            show_elapsed();
            last_elapsed_time = current_time;
        }

        if (result < ACCEPT_THRESHOLD) {
            // A fast move leaves its candidate unwritten until it is accepted; a fast
            // construction has written it.
            if (fast && phase == PHASE_REVERSE) write_reversal();
            if (fast && (phase == PHASE_REINSERT || phase == PHASE_FINAL)) write_reinsertion();
            copy_tour(tour_next, trial_next);
            if (fast) refresh_tour_view();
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
