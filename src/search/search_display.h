// What the search shows as it goes: the elapsed time, the distances and the tour.
// Declared here, where the search calls them, and carried out by the display (the
// statistics panel and the tour drawing), so that the search never reaches up.
#pragma once

// Rewrites the elapsed time on row 8.
void show_elapsed();
// With a non-zero flag, rewrites the current distance and the percentage decrease.
void show_distances(int flag);
// Flag set: draws tour_next in green and the site markers in yellow. Flag clear:
// draws shown_next in black (erases it). Polls Escape after every segment.
void draw_tour(int flag);
