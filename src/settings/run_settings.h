// The run settings every floor reads: the site count and its limits, the layout
// letter, and the display interval, which is fixed. The command line writes them; the layouts lower
// the count for a grid; the search, the drawing and the panel read them.
#pragma once
#include "settings/figures.h"

#include <cstdint>

// The limits and defaults of the site count and the layout, and the display
// interval, are the original's figures (settings/figures.h).

// Number of sites; set by "N:", lowered by the grid layout, checked by the layouts.
extern uint16_t num_sites;
// Layout letter, upper case; set by "L:" ("G" grid, "R" random, anything else rejected).
extern char layout;

// The settings at their defaults, as before the command line is read.
void reset_run_settings();
