// Drawing of the tour in the window at the top left of the graphics screen.
#pragma once

// Pixel window of the drawing: columns 0 to 384, rows 0 to 321.
constexpr int WINDOW_LAST_COLUMN = 384;
constexpr int WINDOW_LAST_ROW = 321;

// Pixel column and row of a site in the drawing, from its coords in the working square.
int site_column(unsigned site);
int site_row(unsigned site);
// One segment between two pixels, green if flag is set, else black.
void draw_line(int row0, int column0, int row1, int column1, int flag);
// Flag set: draws tour_next in green and the site markers in yellow. Flag clear:
// draws shown_next in black (erases it). Polls Escape after every segment.
void draw_tour(int flag);
// A display update's drawing: draw_tour(0), then draw_tour(1), with nothing presented
// or recorded between the start of the erasing and the end of the drawing, so no
// device and no recording shows the old tour half gone and the new one half drawn.
void redraw_tour();
