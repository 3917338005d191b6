// Single-site reinsertion: the move of the sweeps, in its literal form and in the
// fast form the search runs.
#pragma once
#include <cstdint>

// The result when no gap shortens the tour.
constexpr double NO_MOVE = 1.0;

// Moves the successor of a into the first later gap that shortens the tour, in
// trial_next, and returns the change; NO_MOVE (trial_next an unchanged copy) if none.
double reinsert_site(uint16_t a);

// Looks at dist once for what the fast form's quick test needs (its largest cell, and
// whether it is symmetric); before a search.
void prepare_fast_reinsertion();
// The same result as reinsert_site(a), read from the position view of tour_next
// (tour_store.h), which must be fresh; writes nothing. The move found is kept for
// write_reinsertion.
double fast_reinsert_site(uint16_t a);
// Writes the candidate of the last fast_reinsert_site into trial_next, as
// reinsert_site would have left it. Only after a result below 0.
void write_reinsertion();
