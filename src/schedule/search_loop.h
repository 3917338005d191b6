// The search schedule's loop, written once over a form: the construction and the moves
// it makes (the fast ones the program runs, or the literal ones they are held to) and
// its reads of the clock and the keyboard. The form is a compile-time choice, so the
// program's loop carries no branch for the other: run_search is this loop over
// fast_form, run_literal_search over literal_form.
//
// A form is a type with these static functions:
//   prepare_moves()          before the loop: what the moves read besides the tour
//   construct_tour(start)    a construction from start into trial_next; its result
//   count_steps(a, b)        steps_between(a, b)
//   reverse_move(a, b, k)    a reversal's result; its candidate need not be written yet
//   reinsert_move(a)         a reinsertion's result; likewise
//   accept_candidate()       an accepted candidate into tour_next, and all that follows
//                            (the fast form's also tells the pace, which quickens
//                            while none comes; the literal form leaves it alone)
//   read_clock()             the clock reading of an iteration
//   poll_for_escape()        the Escape poll
//   observe_result(result)   sees every candidate's result before its acceptance
#pragma once
#include "display/statistics_panel.h"
#include "display/tour_drawing.h"
#include "keyboard/escape_poll.h"
#include "machine/clock.h"
#include "pace/pace.h"
#include "search/nearest_neighbour.h"
#include "search/reinsertion.h"
#include "search/reversal.h"
#include "search/search_schedule.h"
#include "search/tour_store.h"
#include "settings/run_settings.h"
#include "sites/layouts.h"

#include <cstdint>

// What the program's loop reads: the real clock and keyboard, and nothing observed.
struct program_reads {
    static uint32_t read_clock() { return clock_seconds(); }
    static int poll_for_escape() { return poll_escape(); }
    static void observe_result(double) {}
};

// The forms the program runs. A fast move reads the position view of tour_next and
// leaves its candidate unwritten until it is accepted; a fast construction has
// written its candidate. The view is rebuilt after every acceptance.
struct fast_form : program_reads {
    static void prepare_moves() {
        refresh_tour_view();
        prepare_fast_reinsertion();
        if (phase == PHASE_MULTISTART) prepare_fast_construction();
    }
    static double construct_tour(uint16_t start) { return fast_nearest_neighbour_tour(start); }
    static uint16_t count_steps(uint16_t a, uint16_t b) { return fast_steps_between(a, b); }
    static double reverse_move(uint16_t a, uint16_t b, uint16_t k) {
        return fast_reverse_segment(a, b, k);
    }
    static double reinsert_move(uint16_t a) { return fast_reinsert_site(a); }
    static void accept_candidate() {
        if (phase == PHASE_REVERSE) write_reversal();
        if (phase == PHASE_REINSERT || phase == PHASE_FINAL) write_reinsertion();
        copy_tour(tour_next, trial_next);
        refresh_tour_view();
        pace_acceptance();
    }
};

// The literal forms: the reference the fast ones are held to, result for result.
struct literal_form : program_reads {
    static void prepare_moves() {}
    static double construct_tour(uint16_t start) { return nearest_neighbour_tour(start); }
    static uint16_t count_steps(uint16_t a, uint16_t b) { return steps_between(a, b); }
    static double reverse_move(uint16_t a, uint16_t b, uint16_t k) {
        return reverse_segment(a, b, k);
    }
    static double reinsert_move(uint16_t a) { return reinsert_site(a); }
    static void accept_candidate() { copy_tour(tour_next, trial_next); }
};

template <class Form> void search_loop() {
    uint32_t reversal_limit = static_cast<uint32_t>(num_sites) * REVERSAL_ATTEMPTS_PER_SITE;
    bool tour_changed = false;
    bool force_update = false;
    uint16_t sweep_index = 0;
    const uint16_t last_subject = static_cast<uint16_t>(num_sites - 1);
    // r mod num_sites without a division: r is below 2^15 and num_sites below 2^8, so
    // with m = floor(2^32 / num_sites) + 1, (r * m) >> 32 is exactly the quotient (the
    // excess r (m - 2^32 / num_sites) / 2^32 stays below 1 / num_sites).
    const uint64_t site_reciprocal = (uint64_t{1} << 32) / num_sites + 1;
    auto random_site = [site_reciprocal]() {
        uint32_t r = static_cast<uint32_t>(next_random());
        uint32_t quotient = static_cast<uint32_t>((r * site_reciprocal) >> 32);
        return static_cast<uint16_t>(r - quotient * num_sites);
    };
    // Whatever the moves read besides the tour is built here, before the loop; nothing
    // is obtained in the loop.
    Form::prepare_moves();

    for (;;) {
        double result;
        if (phase == PHASE_MULTISTART) {
            result = Form::construct_tour(random_site());
        } else if (phase == PHASE_REVERSE) {
            uint16_t a = random_site();
            uint16_t b, k;
            do {
                b = random_site();
                k = Form::count_steps(a, b);
            } while (k < 3);
            result = Form::reverse_move(a, b, k);
            sweep_index = a;
        } else {
            result = Form::reinsert_move(sweep_index);
            sweep_index = result < ACCEPT_THRESHOLD ? 0 : static_cast<uint16_t>(sweep_index + 1);
        }

        Form::observe_result(result);
        steps_since_update++;
        pace_attempt();
        current_time = Form::read_clock();
        if (current_time != last_elapsed_time) {
            show_elapsed();
            last_elapsed_time = current_time;
        }

        if (result < ACCEPT_THRESHOLD) {
            Form::accept_candidate();
            tour_changed = true;
        } else {
            escape_pressed = Form::poll_for_escape();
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
            escape_pressed = Form::poll_for_escape();
            if (escape_pressed) break;
            steps_since_update = 0;
            redraw_tour();
            if (escape_pressed) break;
            bool forced = force_update;
            bool changed = tour_changed;
            tour_changed = false;
            force_update = false;
            last_update_time = current_time;
            copy_tour(shown_next, tour_next);
            // A phase's change shows the work of the phase before it.
            pictured_phase = static_cast<int16_t>(forced ? phase - 1 : phase);
            pace_picture(forced, changed);
        }

        if (phase == PHASE_FINAL && sweep_index == last_subject) break;
    }

    current_time = Form::read_clock();
    show_elapsed();
    current_distance = tour_length(TOUR_NEXT);
    show_distances(1);
    if (tour_changed) {
        redraw_tour();
        pictured_phase = phase;
    }
}

// Runs the search until it is complete or the user presses Escape, then shows the
// final figures and tour: the loop over fast_form (search_loop.cpp).
void run_search();
// The same search over the literal forms of the construction and the moves, the
// reference that the fast forms are held to (literal_search.cpp, which the program
// does not carry).
void run_literal_search();
