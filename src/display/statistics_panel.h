// The statistics panel on the right of the graphics screen, from text column 50.
#pragma once

// Writes the title block, the labels, the site count and the initial distance.
void show_panel();
// Rewrites the elapsed time on row 8.
void show_elapsed();
// With a non-zero flag, rewrites the current distance and the percentage decrease.
void show_distances(int flag);
