// The distance matrix: every distance the search uses is computed here, once.
#include "sites/distance_matrix.h"

#include "keyboard/escape_poll.h"
#include "machine/screen.h"
#include "numbers/format.h"
#include "numbers/widest_float.h"
#include "settings/exit_status.h"
#include "sites/layouts.h"

#include <cmath>
#include <cstdlib>

// Fills one row-major table of straight-line distances from coords. The site count must be final
// before the build and stay unchanged afterwards, because dist_row uses num_sites as the row
// length. On a repeated run reset_distance_matrix goes first, since the build obtains a new block.
// Escape also returns RUN_GOES_ON, with later rows unfilled, so a caller must look at
// escape_pressed before it reads dist.
double *dist;

void reset_distance_matrix() {
    std::free(dist);
    dist = nullptr;
}

double site_distance(double x1, double y1, double x2, double y2) {
    widest_float dx = static_cast<widest_float>(x2) - x1;
    widest_float dy = static_cast<widest_float>(y2) - y1;
    return static_cast<double>(widest_sqrt(dx * dx + dy * dy));
}

// Above this many sites the build takes long enough to deserve a progress line.
static const unsigned PROGRESS_SITES = 200;

int build_distance_matrix() {
    unsigned n = num_sites;
    dist = static_cast<double *>(std::malloc(sizeof(double) * n * n));
    if (dist == nullptr) {
        out_printf("\nUnable to allocate dist[%d][%d].\n", num_sites, num_sites);
        return EXIT_NO_MEMORY_FOR_DIST;
    }
    if (n > PROGRESS_SITES) {
        char count[14];
        format_thousands(static_cast<uint32_t>(n) * n, count);
        out_printf("\nNow calculating %s elements in %ux%u distance matrix ...", count, n, n);
    }
    for (unsigned i = 0; i < n; i++) {
        escape_pressed = poll_escape();
        if (escape_pressed) break;
        for (unsigned j = 0; j < n; j++) {
            if (j == i) {
                dist[i * n + i] = 0.0;
                continue;
            }
            double d = site_distance(coords[i][0], coords[i][1], coords[j][0], coords[j][1]);
            // Either order of a pair reaches this point and writes both cells; the squared
            // differences make the two results equal, so the table stays symmetric.
            dist[j * n + i] = d;
            dist[i * n + j] = dist[j * n + i];
        }
    }
    if (n > PROGRESS_SITES) clear_row();
    return RUN_GOES_ON;
}
