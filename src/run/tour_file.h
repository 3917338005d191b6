// The final tour written out (QUORVANE_TOUR): a TSPLIB tour file, and for sites the
// program placed itself a TSPLIB problem file of them beside it, which QUORVANE_SITES
// reads back to the same sites.
#pragma once
#include "search/tour_bound.h"

#include <cstddef>
#include <string>

// The problem file's name beside a tour file: its extension (or its end) made ".tsp",
// never the tour file's own name.
std::string sites_path_for(const char *tour_path);
// The tour file's text: NAME, TYPE, DIMENSION, the length and the bound as COMMENT
// lines, and tour_next from site 0 numbered from 1, -1 and EOF.
std::string tour_file_text(const char *name, const tour_assessment &assessment);
// The problem file's text of the program's own sites: working-square units with 17
// significant digits, y mirrored (north up, as the reader takes it), EUC_2D.
std::string sites_file_text(const char *name);
// Writes the tour file at path (and the sites beside it when the layout placed them),
// each put in place only when whole; a failure is one line on standard error (and a
// tour that could not be saved takes its sites with it).
void write_tour_files(const char *path, const tour_assessment &assessment);
