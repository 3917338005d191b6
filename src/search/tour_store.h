// The tour table and the two measurements of a tour: its length and the steps
// between two sites. A tour row holds, at entry i, the site visited after site i.
#pragma once
#include "sites/run_settings.h"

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

// Copies entries 0 to num_sites - 1 of one row into another.
void copy_tour(uint16_t *to, const uint16_t *from);
// Length of tour row 0 (tour_next) or 1 (trial_next), summed by ascending site in
// extended precision and rounded once.
double tour_length(int row);
// Successor steps along tour_next from a to b.
uint16_t steps_between(uint16_t a, uint16_t b);
