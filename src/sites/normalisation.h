// Rescaling of coords to the working square, 0 to 20 on each axis.
#pragma once
#include "settings/exit_status.h"

// Rescales coords in place, each axis on its own, and returns RUN_GOES_ON; when the
// sites have no spread on an axis, prints the message and returns its status (11).
[[nodiscard]] int normalise_coords();
// Brings a file's sites (load_file_coords) into the working square by one factor for
// both axes, the shorter one centred, and turns y over so that north is up. The file's
// reader has already refused sites with no spread.
void normalise_file_coords();
