// The statistics panel on the right of the graphics screen, from text column 50.
#pragma once
#include "search/search_display.h" // show_elapsed and show_distances

// Writes the title block, the labels, the site count and the initial distance.
void show_panel();
