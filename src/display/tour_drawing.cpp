// Tour drawing: every site joined to its successor by a line of pixels, every site
// carrying a 3 x 3 marker clipped to the window.
#include "display/tour_drawing.h"

#include "keyboard/escape_poll.h"
#include "machine/screen.h"
#include "numbers/widest_float.h"
#include "search/tour_store.h"
#include "settings/figures.h"
#include "settings/run_settings.h"
#include "sites/layouts.h"

#include <cstdint>

// Maps sites to pixels and draws or erases the closed tour as lines of plotted pixels. A drawing
// pass starts at site 0 and follows a successor array, handing the pixel ends of each segment to
// the line routine, which fills one vertical run per column. A redraw erases first, since black
// lines plotted later would cut the new ones where they cross.
int site_column(unsigned site) {
    return static_cast<int>(static_cast<widest_float>(coords[site][0]) * WORKING_SQUARE_SCALE *
                            WINDOW_LAST_COLUMN);
}

int site_row(unsigned site) {
    return static_cast<int>(static_cast<widest_float>(coords[site][1]) * WORKING_SQUARE_SCALE *
                            WINDOW_LAST_ROW);
}

static void plot_run(int column, int from, int to, int colour) {
    if (from > to) {
        int t = from;
        from = to;
        to = t;
    }
    for (int row = from; row <= to; row++) plot_pixel(row, column, colour);
}

void draw_line(int row0, int column0, int row1, int column1, int flag) {
    int colour = flag != 0 ? TOUR_COLOUR : ERASE_COLOUR;
    // Both ends swap together, so a segment covers the same pixels whichever way the tour runs
    // along it.
    if (column1 < column0) {
        int t = column0;
        column0 = column1;
        column1 = t;
        t = row0;
        row0 = row1;
        row1 = t;
    }
    // A vertical segment has no column difference to divide by below.
    if (column0 == column1) {
        plot_run(column0, row0, row1, colour);
        return;
    }
    plot_pixel(row0, column0, colour);
    int prev = row0;
    for (int c = column0 + 1; c <= column1; c++) {
        // Adding 0.5 before truncation rounds to the nearest row: from row 10, column 0 to row 20,
        // column 4, the rows are 13, 15, 18, 20.
        int t = static_cast<int>(
            static_cast<double>((c - column0) * (row1 - row0)) / (column1 - column0) + row0 + 0.5);
        // Starting at the previous column's row leaves no gaps in steep lines.
        plot_run(c, prev, t, colour);
        prev = t;
    }
}

void draw_tour(int flag) {
    const uint16_t *next = flag != 0 ? tour_next : shown_next;
    unsigned c = 0;
    for (unsigned step = 1; step < num_sites; step++) {
        unsigned d = next[c];
        draw_line(site_row(c), site_column(c), site_row(d), site_column(d), flag);
        c = d;
        if (poll_escape()) {
            escape_pressed = 1;
            break;
        }
    }
    draw_line(site_row(c), site_column(c), site_row(0), site_column(0), flag);
    if (flag == 0) return;
    // Markers come after all the lines, so they lie on top.
    unsigned site = 0;
    for (unsigned k = 0; k < num_sites; k++) {
        int row = site_row(site), column = site_column(site);
        for (int r = row - 1; r <= row + 1; r++)
            for (int col = column - 1; col <= column + 1; col++)
                if (col >= 0 && col <= WINDOW_LAST_COLUMN && r >= 0 && r <= WINDOW_LAST_ROW)
                    plot_pixel(r, col, MARKER_COLOUR);
        site = tour_next[site];
    }
}

void redraw_tour() {
    screen_hold(true);
    draw_tour(0);
    draw_tour(1);
    screen_hold(false);
}
