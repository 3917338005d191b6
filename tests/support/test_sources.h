// The program's sources (machine/sources.h) swapped for a test's, through one helper.
#pragma once
#include "machine/sources.h"

// Puts `replacement` in place of the program's sources and returns the table it
// replaces, for the caller to put back with the same call. The fields that say a real
// source is in place (clock_is_real, recording_clock_signal_safe) are set here from
// the sources given, so a test names only the sources it replaces:
//     source_table mine = sources;
//     mine.pace_clock = own_clock;
//     source_table saved = swap_sources(mine);
//     ...
//     swap_sources(saved);
source_table swap_sources(source_table replacement);
