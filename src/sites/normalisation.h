// Rescaling of coords to the working square, 0 to 20 on each axis.
#pragma once
#include "settings/exit_status.h"

// Rescales coords in place, each axis on its own, and returns RUN_GOES_ON; when the
// sites have no spread on an axis, prints the message and returns its status (11).
[[nodiscard]] int normalise_coords();
