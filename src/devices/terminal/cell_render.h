// Cell rendering for graphics mode in a terminal: turns one 8 x 14 cell of the screen
// model into one character cell of a terminal (a character and a colour), and a colour
// into the escape sequence that selects it. Pure functions: the terminal device
// (terminal_device.cpp) does the writing, the unit tests check the rules.
//
// Rules:
//  - Text the program wrote in graphics mode (text_written) is shown as that character,
//    in its attribute's foreground colour; a space, NUL, 255 or a black glyph is blank.
//  - Every other cell shows its pixels as a pattern of "dots": braille (2 x 4 dots),
//    sextants (2 x 3), quadrants (2 x 2), half blocks (1 x 2), or, without UTF-8, one of
//    the ASCII characters ' . \' : | - _ / \ + #'.
//  - Each pixel belongs to exactly one dot: the dot whose area holds the pixel's centre.
//    A dot is lit when any non-black pixel belongs to it, so a one-pixel line always
//    lights a dot and is never lost, however thin.
//  - Cell colour (one colour a cell): the bright colours 9-15 win over the dim colours
//    1-8 whenever one of them is present; within the winning group the colour with the
//    most pixels wins, a tie going to the higher index. So a yellow (14) site marker
//    colours its cell over a green (2) line crossing it.
#pragma once
#include "machine/code_page.h"
#include <cstdint>

enum cell_style { CELLS_BRAILLE, CELLS_SEXTANTS, CELLS_QUADRANTS, CELLS_HALFBLOCKS, CELLS_ASCII };
enum colour_depth { COLOURS_NONE, COLOURS_16, COLOURS_TRUE };

// What one terminal cell shows. A blank cell is always {' ', 0}, so two blank cells
// compare equal whatever colour they were drawn in.
struct cell_look {
    uint32_t glyph;       // Unicode code point (ASCII in CELLS_ASCII)
    unsigned char colour; // colour index 0-15
    bool operator==(const cell_look &) const = default;
};

// The pattern of an 8 x 14 block of colour indices; stride is the distance between
// rows in bytes.
cell_look render_pixels(const unsigned char *top_left, int stride, cell_style style);
// A character written as text in graphics mode. utf8: the terminal takes UTF-8;
// otherwise characters outside printable ASCII are drawn as the pattern of their glyph.
cell_look render_text(unsigned char character, unsigned char attribute, bool utf8);
// Cell (row, column) of the screen model: text where text was written, else pixels.
cell_look render_cell(int row, int column, cell_style style);

// In a terminal of 22 to 24 rows the whole screen is still shown: each terminal row
// shows the text of one row of the screen model, every row but those left out from
// SQUEEZED_LEFT_OUT on (one at 24 rows, three at 22: rows that never hold text in
// graphics mode, whose text stands on rows 0 to 13 and 24), so every text is shown,
// in order, rows 0 to 13 in their own places; the pixels are the screen's 350 pixel
// rows shared out evenly, 14 to 16 to a row. So the screen shows whole in a tmux pane
// of an 80 x 24 terminal (80 x 23: tmux's status bar takes a row).
constexpr int MAX_SQUEEZED_ROWS = 24;
constexpr int MIN_SQUEEZED_ROWS = 22;
constexpr int SQUEEZED_LEFT_OUT = 14;
// The model row whose text terminal row (0 to rows - 1) shows, squeezed into rows.
int squeezed_text_row(int row, int rows);
// The pixel rows top to bottom - 1 that terminal row shows, squeezed into rows.
void squeezed_band(int row, int rows, int *top, int *bottom);
// Cell (row, column) squeezed into rows: the text of its model row where text was
// written, else the pixels of its band (the pixels of text cells left out).
cell_look render_squeezed_cell(int row, int column, int rows, cell_style style);

// Writes the UTF-8 form of a code point; returns its length (1-4).
int utf8_encode(uint32_t code_point, char *out);
// Writes the escape sequence that selects colour (0-15) as the foreground, with a
// terminating NUL; returns its length (0 for COLOURS_NONE). out holds 24 bytes.
int colour_sgr(int colour, colour_depth depth, char *out);

// Environment decisions, given the variables' values (nullptr when unset):
// whether the locale's character set is UTF-8 (the first set of LC_ALL, LC_CTYPE, LANG);
bool locale_is_utf8(const char *lc_all, const char *lc_ctype, const char *lang);
// the cell style from QUORVANE_CELLS (braille, sextants, quadrants, halfblocks, ascii;
// braille when unset or unknown); always ASCII when the terminal does not take UTF-8;
cell_style cell_style_from(const char *quorvane_cells, bool utf8);
// whether a name (any case) is one of the cell styles, and which;
bool cell_style_named(const char *name, cell_style *style);
// the colour depth: none when NO_COLOR is set and not empty, 24-bit when COLORTERM is
// truecolor or 24bit, else the 16 ANSI colours.
colour_depth colour_depth_from(const char *colorterm, const char *no_color);
