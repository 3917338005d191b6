// Coordinate normalisation: each axis of a layout is stretched so that its smallest
// coordinate becomes 0 and its largest 20; a file's sites keep their shape instead.
#include "sites/normalisation.h"

#include "machine/screen.h"
#include "settings/exit_status.h"
#include "settings/figures.h"
#include "sites/layouts.h"

// One pass over coords finds the extremes of each axis and a second shifts and scales every point.
// It needs coords filled by load_coords, and leaves them untouched when it fails.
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
    // Tested before the divisions below, which a zero spread would break.
    if (spread_x < 1e-9 || spread_y < 1e-9) {
        out_printf("\nSites are not distinct, or lie on a line.\n");
        return EXIT_TOO_MANY_WORDS_OR_NO_SPREAD;
    }
    // For x running from 5 to 15 the scale is 2, so 7 becomes 4.
    double scale_x = WORKING_SQUARE / spread_x;
    double scale_y = WORKING_SQUARE / spread_y;
    for (unsigned s = 0; s < num_sites; s++) {
        coords[s][0] = (coords[s][0] - min_x) * scale_x;
        coords[s][1] = (coords[s][1] - min_y) * scale_y;
    }
    return RUN_GOES_ON;
}

void normalise_file_coords() {
    double low[2] = {coords[0][0], coords[0][1]};
    double high[2] = {low[0], low[1]};
    for (unsigned s = 1; s < num_sites; s++)
        for (int axis = 0; axis < 2; axis++) {
            if (coords[s][axis] < low[axis]) low[axis] = coords[s][axis];
            if (coords[s][axis] > high[axis]) high[axis] = coords[s][axis];
        }
    double spread_x = high[0] - low[0];
    double spread_y = high[1] - low[1];
    double scale = WORKING_SQUARE / (spread_x > spread_y ? spread_x : spread_y);
    double margin_x = (WORKING_SQUARE - spread_x * scale) / 2;
    double margin_y = (WORKING_SQUARE - spread_y * scale) / 2;
    // Rows grow downwards on the screen, y upwards in a map: measured from the top.
    for (unsigned s = 0; s < num_sites; s++) {
        coords[s][0] = (coords[s][0] - low[0]) * scale + margin_x;
        coords[s][1] = (high[1] - coords[s][1]) * scale + margin_y;
    }
}
