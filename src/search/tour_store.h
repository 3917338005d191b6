// The tour table and the two measurements of a tour: its length and the steps
// between two sites. A tour row holds, at entry i, the site visited after site i.
// Beside it, the search's position view of the accepted tour, from which the fast
// forms of the moves read what the literal ones find by walking links.
#pragma once
#include "settings/run_settings.h"

#include <cstdint>

constexpr int TOUR_NEXT = 0;
constexpr int TRIAL_NEXT = 1;
constexpr int SITE_MARK = 2;
constexpr int SHOWN_NEXT = 3;

// The four rows: the accepted tour, the candidate, per-site scratch, the tour shown.
extern uint16_t tour_table[4][MAX_SITES];
// The accepted tour; written by the run sequence and by the schedule on acceptance.
inline uint16_t *const tour_next = tour_table[TOUR_NEXT];
// The latest candidate; written by the construction and the moves.
inline uint16_t *const trial_next = tour_table[TRIAL_NEXT];
// Visited flags of a construction, or the predecessor map after a reversal.
inline uint16_t *const site_mark = tour_table[SITE_MARK];
// The tour last drawn, kept so that it can be erased.
inline uint16_t *const shown_next = tour_table[SHOWN_NEXT];

// Every row and the position view cleared.
void reset_tour_store();

// Copies entries 0 to num_sites - 1 of one row into another.
void copy_tour(uint16_t *to, const uint16_t *from);
// Length of tour row 0 (tour_next) or 1 (trial_next), summed by ascending site in
// extended precision and rounded once.
double tour_length(int row);
// Successor steps along tour_next from a to b.
uint16_t steps_between(uint16_t a, uint16_t b);

// --- the position view of tour_next, for the fast forms of the moves ---
// The view is rebuilt from tour_next by refresh_tour_view, before the search loop and
// after every accepted candidate; between rebuilds it describes tour_next exactly.
// tour_order[p]: the site p steps after site 0; stored twice over (positions 0 to
// 2 num_sites - 1) so that a stretch that starts anywhere never wraps.
extern uint16_t tour_order[2 * MAX_SITES];
// tour_position[s]: the position of site s in tour_order (0 to num_sites - 1).
extern uint16_t tour_position[MAX_SITES];
// edge_length[p]: the dist cell of the link leaving position p, that is
// dist[tour_order[p]][tour_order[p + 1]] (the successor wraps round at the end),
// copied bit for bit; stored twice over like tour_order.
extern double edge_length[2 * MAX_SITES];

// Rebuilds the position view from tour_next, which must hold a valid tour.
void refresh_tour_view();
// steps_between from the view: a difference of positions in place of a walk. Relies
// on the view being fresh, which the schedule keeps it.
inline uint16_t fast_steps_between(uint16_t a, uint16_t b) {
    int steps = tour_position[b] - tour_position[a];
    if (steps < 0) steps += num_sites;
    return static_cast<uint16_t>(steps);
}
