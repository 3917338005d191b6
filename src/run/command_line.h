// The command line and the run settings it sets.
#pragma once
#include <cstdint>

constexpr uint16_t MIN_SITES = 9;
constexpr uint16_t MAX_SITES = 240;
constexpr uint16_t DEFAULT_SITES = 81;
constexpr char DEFAULT_LAYOUT = 'R';
constexpr int MAX_ARGUMENTS = 10; // the program's path and at most nine words
constexpr int PROGRAM_NAME_SIZE = 16;

// Number of sites; set by "N:", lowered by the grid layout, checked by the layouts.
extern uint16_t num_sites;
// Layout letter, upper case; set by "L:" ("G" grid, "R" random, anything else rejected).
extern char layout;
// Least seconds between two display refreshes of the search; no command-line form.
extern uint16_t display_interval;
// Base name of the program's file, upper case, no extension; quoted by the usage screen.
extern char program_name[PROGRAM_NAME_SIZE];

// Reads the command line into the run settings. Returns false when no word follows
// the program's name (the usage screen has then been shown); ends the program with
// status 11 when there are too many words. Upper-cases the words in place.
bool parse_command_line(int argc, char **argv);
