// Segment reversal: the move of the third phase.
#pragma once
#include <cstdint>

// Reverses the stretch strictly between a and b (k = steps_between(a, b), at least 3)
// into trial_next, fills site_mark with its predecessor map, returns the change.
double reverse_segment(uint16_t a, uint16_t b, uint16_t k);
