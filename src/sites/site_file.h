// Sites from a file (QUORVANE_SITES): a TSPLIB problem file or plain lines of x and y,
// read into the file's own coordinates and its own distance, which the bound on the
// tour and the tour file measure in. The reader is a plain function over a buffer, so
// that whoever holds the text (a file here, the page's upload there) can call it.
#pragma once
#include "settings/exit_status.h"
#include "settings/run_settings.h"

#include <cstddef>

// How the file measures a distance: the program's own straight line (the layouts' sites,
// and a plain file's), or one of TSPLIB's whole-number roundings.
enum site_metric { METRIC_STRAIGHT, METRIC_EUC_2D, METRIC_CEIL_2D, METRIC_ATT };

// The sites a file gives, in its own units and with its y growing upwards.
struct file_sites {
    unsigned count;          // 0: the sites came from a layout, not a file
    site_metric metric;      // the file's distance
    bool tsplib;             // a TSPLIB problem file (not plain lines)
    double xy[MAX_SITES][2]; // x then y of each site, in the file's order (TSPLIB: by node)
};

// What is wrong with a file: the line (from 1; 0 for the file as a whole), the fault in
// a few words, and the status the run ends with.
struct site_file_fault {
    unsigned line;
    int status;
    char text[160];
};

// Longest text read from a file: a FIFO that never ends stops here.
constexpr size_t SITE_FILE_LIMIT = 4u << 20;

// The sites of the run's file (count 0 when the layout placed them); set by
// load_site_file, read by the placement, the bound and the tour file.
extern file_sites site_file;

// Reads a site file's text (length bytes, NUL bytes included) into sites. Returns
// RUN_GOES_ON, or the status of the fault (EXIT_TOO_FEW_SITES, EXIT_TOO_MANY_SITES for a
// count outside 9 to 240; EXIT_UNKNOWN_LAYOUT, the sites cannot be placed, otherwise),
// described in fault. Touches nothing else.
[[nodiscard]] int read_site_text(const char *text, size_t length, file_sites *sites,
                                 site_file_fault *fault);
// Reads the file at path into site_file (a directory, a file that cannot be read or a
// stream longer than SITE_FILE_LIMIT is a fault too) and returns RUN_GOES_ON; otherwise
// writes one line on standard error naming the file, the line and the fault, and
// returns its status. Nothing goes to standard output.
[[nodiscard]] int load_site_file(const char *path);
// The same for a text already in hand (a page's upload), its faults naming name.
[[nodiscard]] int load_site_text(const char *name, const char *text, size_t length);
// No file's sites.
void reset_site_file();
// The path a fault names, its line, and its words, as one line on standard error.
void report_site_file_fault(const char *path, const site_file_fault &fault);
