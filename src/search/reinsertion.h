// Single-site reinsertion: the move of the sweeps.
#pragma once
#include <cstdint>

// The result when no gap shortens the tour.
constexpr double NO_MOVE = 1.0;

// Moves the successor of a into the first later gap that shortens the tour, in
// trial_next, and returns the change; NO_MOVE (trial_next an unchanged copy) if none.
double reinsert_site(uint16_t a);
