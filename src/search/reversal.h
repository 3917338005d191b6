// Segment reversal: the move of the third phase, in its literal form and in the fast
// form the search runs.
#pragma once
#include <cstdint>

// Reverses the stretch strictly between a and b (k = steps_between(a, b), at least 3)
// into trial_next, fills site_mark with its predecessor map, returns the change.
double reverse_segment(uint16_t a, uint16_t b, uint16_t k);

// The same result as reverse_segment(a, b, k), read from the position view of
// tour_next (tour_store.h), which must be fresh; writes nothing. The move is kept for
// write_reversal.
double fast_reverse_segment(uint16_t a, uint16_t b, uint16_t k);
// Writes the candidate of the last fast_reverse_segment into trial_next, as
// reverse_segment would have left it (site_mark is not filled).
void write_reversal();
// Asks the cache for the two dist cells that fast_reverse_segment(a, b, ...) would
// read that are not in the view; changes nothing.
void prefetch_reversal(uint16_t a, uint16_t b);
