// The usage screen, shown when the program is started with no words.
#pragma once

// Sets the text mode anew (clearing the screen) and prints the usage text, which
// quotes the program's name as the command line gave it (program_name, command_line.h).
void show_usage(const char *program_name);
