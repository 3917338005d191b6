// Rescaling of coords to the working square, 0 to 20 on each axis.
#pragma once

// Rescales coords in place, each axis on its own; ends the program (11) when the
// sites have no spread on an axis.
void normalise_coords();
