// The command line and the run settings it sets.
#pragma once
#include "sites/run_settings.h"

#include <cstdint>

constexpr int MAX_ARGUMENTS = 10; // the program's path and at most nine words
constexpr int PROGRAM_NAME_SIZE = 16;

// Base name of the program's file, upper case, no extension; quoted by the usage screen.
extern char program_name[PROGRAM_NAME_SIZE];

// Reads the command line into the run settings. Returns false when no word follows
// the program's name (the usage screen has then been shown); ends the program with
// status 11 when there are too many words. Upper-cases the words in place.
bool parse_command_line(int argc, char **argv);
