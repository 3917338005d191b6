// The run sequence: from the command line to the exit status.
#pragma once

// Reads the command line and sets up: seed, sites, distances and the first tour.
// Ends the program itself on every fatal condition, on Escape during the distances
// and (with status 0) after the usage screen.
void start_run(int argc, char **argv);
// Switches to graphics mode and shows the panel and the first tour.
void show_first_screen();
// Waits at the start prompt and, when a key other than Escape starts the search, sets
// its clock and counters and runs it to its end.
void search_when_started();
// The whole run; returns the exit status of a normal end.
int run_program(int argc, char **argv);
