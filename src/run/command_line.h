// The command line and the run settings it sets.
#pragma once
#include "settings/exit_status.h"
#include "settings/run_settings.h"

#include <cstdint>

constexpr int MAX_ARGUMENTS = 10; // the program's path and at most nine words
constexpr int PROGRAM_NAME_SIZE = 16;

// Base name of the program's file, upper case, no extension; quoted by the usage screen.
extern char program_name[PROGRAM_NAME_SIZE];

// What a command line asks for: the usage screen (no word after the program's name),
// a run, or nothing at all (too many words).
enum command_line_verdict { COMMAND_LINE_USAGE, COMMAND_LINE_RUN, COMMAND_LINE_TOO_MANY };

// Reads the command line into the run settings and program_name, upper-casing the
// words in place, and returns its verdict; shows nothing and never ends the program.
// With too many words nothing is read or changed.
command_line_verdict read_command_line(int argc, char **argv);

// Reads the command line into the run settings, upper-casing the words in place, and
// returns RUN_GOES_ON when the run goes on; EXIT_NORMAL when no word follows the
// program's name (the usage screen has then been shown); and, after its message,
// EXIT_TOO_MANY_WORDS_OR_NO_SPREAD when there are too many words.
[[nodiscard]] int parse_command_line(int argc, char **argv);
