// The program's exit statuses, one name each, with the meaning the page and the
// manual page give them. They sit at the floor of the sites, the lowest whose steps
// can end a run; the command line and the run sequence above take them from here too.
// A step that meets a fatal condition prints its message and returns its status, and
// every step above returns it on, up to run_program; only the program's entries (main,
// the page's) end the process, so a run can begin again in place and an error path can
// be tried in-process. A signal ends the program as the signal does (the shell reports
// 128 plus its number).
#pragma once

// What a step of the run returns when it met no fatal condition: the run goes on.
// Every exit status is 0 or more.
constexpr int RUN_GOES_ON = -1;

// Every normal end: the closing prompt, or the usage screen.
constexpr int EXIT_NORMAL = 0;
// No memory for the distances.
constexpr int EXIT_NO_MEMORY_FOR_DIST = 3;
// Ten or more words after the program's name, or sites with no spread in x or in y.
constexpr int EXIT_TOO_MANY_WORDS_OR_NO_SPREAD = 11;
// A layout letter other than G and R.
constexpr int EXIT_UNKNOWN_LAYOUT = 21;
// No memory for the coordinates.
constexpr int EXIT_NO_MEMORY_FOR_COORDS = 22;
// Escape while the distances were built.
constexpr int EXIT_ESCAPE_DURING_DIST = 23;
// Fewer than 9 sites.
constexpr int EXIT_TOO_FEW_SITES = 26;
// More than 240 sites.
constexpr int EXIT_TOO_MANY_SITES = 27;
