// The run settings every floor reads: the site count and its limits, the layout
// letter, and the display interval, which is fixed. The command line writes them; the layouts lower
// the count for a grid; the search, the drawing and the panel read them.
#pragma once
#include <cstdint>

constexpr uint16_t MIN_SITES = 9;
constexpr uint16_t MAX_SITES = 240;
constexpr uint16_t DEFAULT_SITES = 81;
constexpr char DEFAULT_LAYOUT = 'R';
// Least seconds between two display refreshes of the search that are not forced; no
// command-line form.
constexpr uint16_t display_interval = 6;

// Number of sites; set by "N:", lowered by the grid layout, checked by the layouts.
extern uint16_t num_sites;
// Layout letter, upper case; set by "L:" ("G" grid, "R" random, anything else rejected).
extern char layout;

// The settings at their defaults, as before the command line is read.
void reset_run_settings();
