// Coordinate normalisation: each axis is stretched so that its smallest coordinate
// becomes 0 and its largest 20.
#include "sites/normalisation.h"

#include "machine/screen.h"
#include "settings/exit_status.h"
#include "settings/figures.h"
#include "sites/layouts.h"

int normalise_coords() {
    double min_x = 1e9, min_y = 1e9, max_x = -1e9, max_y = -1e9;
    for (unsigned s = 0; s < num_sites; s++) {
        double x = coords[s][0], y = coords[s][1];
        if (x > max_x) max_x = x;
        if (x < min_x) min_x = x;
        if (y > max_y) max_y = y;
        if (y < min_y) min_y = y;
    }
    double spread_x = max_x - min_x;
    double spread_y = max_y - min_y;
    if (spread_x < 1e-9 || spread_y < 1e-9) {
        out_printf("\nSites are not distinct, or lie on a line.\n");
        return EXIT_TOO_MANY_WORDS_OR_NO_SPREAD;
    }
    double scale_x = WORKING_SQUARE / spread_x;
    double scale_y = WORKING_SQUARE / spread_y;
    for (unsigned s = 0; s < num_sites; s++) {
        coords[s][0] = (coords[s][0] - min_x) * scale_x;
        coords[s][1] = (coords[s][1] - min_y) * scale_y;
    }
    return RUN_GOES_ON;
}
