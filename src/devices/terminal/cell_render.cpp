// Cell rendering for graphics mode in a terminal: the pattern, character and colour of
// each 8 x 14 cell, and the colour escape sequences. The rules are in cell_render.h.
#include "devices/terminal/cell_render.h"

#include "machine/font.h"
#include "machine/palette.h"
#include "machine/screen.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <strings.h>

static_assert(CELL_WIDTH == 8, "a row of a cell is read as one 64-bit word");

namespace {

// Dots across and down a cell, by style.
struct dot_grid {
    int across, down;
};
constexpr dot_grid GRIDS[] = {{2, 4}, {2, 3}, {2, 2}, {1, 2}, {3, 3}};

// The dot a pixel belongs to, as a bit (row-major over the style's grid): the dot
// whose area holds the pixel's centre. In braille the rows of dots take pixel rows
// 0-2, 3-6, 7-9 and 10-13; in sextants 0-4, 5-8 and 9-13; in the ASCII grid the
// columns take pixel columns 0-2, 3-4 and 5-7.
// A block is a cell's 14 rows, or, squeezed into 24 to 22 rows, a band of 14 to 16
// (350 / 24 to 350 / 22).
constexpr int MAX_BLOCK_HEIGHT = (SCREEN_HEIGHT + MIN_SQUEEZED_ROWS - 1) / MIN_SQUEEZED_ROWS;
constexpr int BLOCK_HEIGHTS = MAX_BLOCK_HEIGHT - CELL_HEIGHT + 1;
using bit_table = std::array<std::array<uint16_t, CELL_WIDTH>, MAX_BLOCK_HEIGHT>;
constexpr int STYLES = sizeof GRIDS / sizeof GRIDS[0];

constexpr bit_table make_bits(dot_grid grid, int height) {
    bit_table bits{};
    for (int y = 0; y < height; y++)
        for (int x = 0; x < CELL_WIDTH; x++) {
            int dot_row = (2 * y + 1) * grid.down / (2 * height);
            int dot_col = (2 * x + 1) * grid.across / (2 * CELL_WIDTH);
            bits[y][x] = static_cast<uint16_t>(1u << (dot_row * grid.across + dot_col));
        }
    return bits;
}

// The tables by block height (from CELL_HEIGHT) and style.
using bit_tables = std::array<std::array<bit_table, STYLES>, BLOCK_HEIGHTS>;
constexpr bit_tables make_all_bits() {
    bit_tables all{};
    for (int h = 0; h < BLOCK_HEIGHTS; h++)
        for (int style = 0; style < STYLES; style++)
            all[h][style] = make_bits(GRIDS[style], CELL_HEIGHT + h);
    return all;
}
constexpr bit_tables BLOCK_BITS = make_all_bits();

// Braille dot numbers by (row, column) of the 2 x 4 grid: dots 1-3 and 7 down the left,
// 4-6 and 8 down the right.
constexpr uint8_t BRAILLE_BITS[8] = {0x01, 0x08, 0x02, 0x10, 0x04, 0x20, 0x40, 0x80};

uint32_t braille_glyph(unsigned mask) {
    unsigned dots = 0;
    for (int i = 0; i < 8; i++)
        if (mask & (1u << i)) dots |= BRAILLE_BITS[i];
    return 0x2800 + dots;
}

// Sextants (mask bit 0 top left ... bit 5 bottom right) occupy U+1FB00 onwards in mask
// order, leaving out the four that already exist as blank, half and full blocks.
uint32_t sextant_glyph(unsigned mask) {
    if (mask == 21) return 0x258C; // left half
    if (mask == 42) return 0x2590; // right half
    if (mask == 63) return 0x2588; // full block
    return 0x1FB00 + mask - 1 - (mask > 21) - (mask > 42);
}

constexpr uint32_t QUADRANTS[16] = {' ',    0x2598, 0x259D, 0x2580, 0x2596, 0x258C, 0x259E, 0x259B,
                                    0x2597, 0x259A, 0x2590, 0x259C, 0x2584, 0x2599, 0x259F, 0x2588};
constexpr uint32_t HALF_BLOCKS[4] = {' ', 0x2580, 0x2584, 0x2588};

// The nearest ASCII character to a 3 x 3 pattern (bit r * 3 + c).
uint32_t ascii_glyph(unsigned mask) {
    int lit = 0, sum_r = 0, sum_c = 0, sum_rr = 0, sum_cc = 0, sum_rc = 0;
    unsigned rows = 0, cols = 0;
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 3; c++) {
            if (!(mask & (1u << (r * 3 + c)))) continue;
            lit++;
            rows |= 1u << r;
            cols |= 1u << c;
            sum_r += r;
            sum_c += c;
            sum_rr += r * r;
            sum_cc += c * c;
            sum_rc += r * c;
        }
    int rows_used = __builtin_popcount(rows), cols_used = __builtin_popcount(cols);
    if (lit >= 7) return '#';
    if (rows_used == 1) {
        if (cols_used == 1) return rows == 1 ? '\'' : '.';
        return rows == 4 ? '_' : '-';
    }
    if (cols_used == 1) return lit == 2 && rows == 5 ? ':' : '|';
    if (lit == rows_used * cols_used) return '#'; // a filled block: a marker, a blob
    // A stroke leaning one way: the pattern's rows and columns rise together ('\') or
    // against each other ('/'), with a correlation of at least 0.7.
    long cov = static_cast<long>(lit) * sum_rc - static_cast<long>(sum_r) * sum_c;
    long var_r = static_cast<long>(lit) * sum_rr - static_cast<long>(sum_r) * sum_r;
    long var_c = static_cast<long>(lit) * sum_cc - static_cast<long>(sum_c) * sum_c;
    if (2 * cov * cov >= var_r * var_c && cov != 0) return cov > 0 ? '\\' : '/';
    return '+';
}

uint32_t pattern_glyph(unsigned mask, cell_style style) {
    if (mask == 0) return ' ';
    switch (style) {
    case CELLS_BRAILLE:
        return braille_glyph(mask);
    case CELLS_SEXTANTS:
        return sextant_glyph(mask);
    case CELLS_QUADRANTS:
        return QUADRANTS[mask & 15];
    case CELLS_HALFBLOCKS:
        return HALF_BLOCKS[mask & 3];
    case CELLS_ASCII:
        return ascii_glyph(mask);
    }
    return ' ';
}

} // namespace

namespace {

cell_look render_block(const unsigned char *top_left, int stride, int height, cell_style style) {
    const bit_table &bits = BLOCK_BITS[height - CELL_HEIGHT][style];
    unsigned mask = 0;
    int counts[16] = {};
    for (int y = 0; y < height; y++) {
        const unsigned char *row = top_left + y * stride;
        // Most of the screen is black: a row of eight black pixels is passed over whole.
        uint64_t eight;
        std::memcpy(&eight, row, sizeof eight);
        if (eight == 0) continue;
        for (int x = 0; x < CELL_WIDTH; x++) {
            unsigned char colour = row[x] & 15;
            if (colour == 0) continue;
            mask |= bits[y][x];
            counts[colour]++;
        }
    }
    if (mask == 0) return {' ', 0};
    int best = 0;
    for (int group_low : {9, 1}) {
        int group_high = group_low == 9 ? 15 : 8;
        for (int colour = group_low; colour <= group_high; colour++)
            if (counts[colour] > 0 && counts[colour] >= counts[best]) best = colour;
        if (best != 0) break;
    }
    return {pattern_glyph(mask, style), static_cast<unsigned char>(best)};
}

} // namespace

cell_look render_pixels(const unsigned char *top_left, int stride, cell_style style) {
    return render_block(top_left, stride, CELL_HEIGHT, style);
}

cell_look render_text(unsigned char character, unsigned char attribute, bool utf8) {
    unsigned char colour = attribute & 15;
    if (character == ' ' || character == 0 || character == 255 || colour == 0) return {' ', 0};
    if (utf8) return {cp437_to_unicode(character), colour};
    if (character > ' ' && character < 127) return {character, colour};
    // No such character in ASCII: the pattern of its glyph stands in for it.
    unsigned char pixels[CELL_HEIGHT][CELL_WIDTH];
    for (int y = 0; y < CELL_HEIGHT; y++)
        for (int x = 0; x < CELL_WIDTH; x++)
            pixels[y][x] = (font_8x14[character][y] & (0x80u >> x)) ? colour : 0;
    return render_pixels(pixels[0], CELL_WIDTH, CELLS_ASCII);
}

cell_look render_cell(int row, int column, cell_style style) {
    if (text_written[row][column])
        return render_text(text_chars[row][column], text_attrs[row][column], style != CELLS_ASCII);
    return render_pixels(&framebuffer[row * CELL_HEIGHT][column * CELL_WIDTH], SCREEN_WIDTH, style);
}

int squeezed_text_row(int row, int rows) {
    return row < SQUEEZED_LEFT_OUT ? row : row + (TEXT_ROWS - rows);
}

void squeezed_band(int row, int rows, int *top, int *bottom) {
    *top = row * SCREEN_HEIGHT / rows;
    *bottom = (row + 1) * SCREEN_HEIGHT / rows;
}

cell_look render_squeezed_cell(int row, int column, int rows, cell_style style) {
    int text_row = squeezed_text_row(row, rows);
    if (text_written[text_row][column])
        return render_text(text_chars[text_row][column], text_attrs[text_row][column],
                           style != CELLS_ASCII);
    int top, bottom;
    squeezed_band(row, rows, &top, &bottom);
    // The band's pixels, less those of text cells: text is shown in its own row, and
    // would otherwise show a second time as dots in a neighbouring one.
    unsigned char pixels[MAX_BLOCK_HEIGHT][CELL_WIDTH];
    for (int y = top; y < bottom; y++) {
        bool text = text_written[y / CELL_HEIGHT][column];
        for (int x = 0; x < CELL_WIDTH; x++)
            pixels[y - top][x] = text ? 0 : framebuffer[y][column * CELL_WIDTH + x];
    }
    return render_block(pixels[0], CELL_WIDTH, bottom - top, style);
}

int utf8_encode(uint32_t code_point, char *out) {
    auto byte = [](uint32_t value) { return static_cast<char>(static_cast<unsigned char>(value)); };
    if (code_point < 0x80) {
        out[0] = byte(code_point);
        return 1;
    }
    if (code_point < 0x800) {
        out[0] = byte(0xC0 | (code_point >> 6));
        out[1] = byte(0x80 | (code_point & 0x3F));
        return 2;
    }
    if (code_point < 0x10000) {
        out[0] = byte(0xE0 | (code_point >> 12));
        out[1] = byte(0x80 | ((code_point >> 6) & 0x3F));
        out[2] = byte(0x80 | (code_point & 0x3F));
        return 3;
    }
    out[0] = byte(0xF0 | (code_point >> 18));
    out[1] = byte(0x80 | ((code_point >> 12) & 0x3F));
    out[2] = byte(0x80 | ((code_point >> 6) & 0x3F));
    out[3] = byte(0x80 | (code_point & 0x3F));
    return 4;
}

int colour_sgr(int colour, colour_depth depth, char *out) {
    colour &= 15;
    int length = 0;
    if (depth == COLOURS_TRUE) {
        uint32_t rgb = ega_palette[colour];
        length = std::snprintf(out, 24, "\033[38;2;%u;%u;%um", (rgb >> 16) & 255, (rgb >> 8) & 255,
                               rgb & 255);
    } else if (depth == COLOURS_16) {
        // The bright colours are the 90-97 range, not bold, which many terminals draw in a
        // heavier font rather than a brighter colour.
        length =
            std::snprintf(out, 24, "\033[%dm", ega_to_ansi[colour & 7] + (colour & 8 ? 90 : 30));
    } else {
        out[0] = '\0';
    }
    return length;
}

bool locale_is_utf8(const char *lc_all, const char *lc_ctype, const char *lang) {
    const char *name = nullptr;
    for (const char *value : {lc_all, lc_ctype, lang})
        if (value != nullptr && *value != '\0') {
            name = value;
            break;
        }
    if (name == nullptr) return false;
    const char *codeset = std::strchr(name, '.');
    if (codeset == nullptr) return false;
    codeset++;
    size_t length = std::strcspn(codeset, "@");
    return (length == 5 && strncasecmp(codeset, "utf-8", 5) == 0) ||
           (length == 4 && strncasecmp(codeset, "utf8", 4) == 0);
}

bool cell_style_named(const char *name, cell_style *style) {
    static const struct {
        const char *name;
        cell_style style;
    } names[] = {{"braille", CELLS_BRAILLE},
                 {"sextants", CELLS_SEXTANTS},
                 {"quadrants", CELLS_QUADRANTS},
                 {"halfblocks", CELLS_HALFBLOCKS},
                 {"ascii", CELLS_ASCII}};
    for (const auto &entry : names) {
        if (strcasecmp(name, entry.name) != 0) continue;
        *style = entry.style;
        return true;
    }
    return false;
}

cell_style cell_style_from(const char *quorvane_cells, bool utf8) {
    if (!utf8 || quorvane_cells == nullptr) return utf8 ? CELLS_BRAILLE : CELLS_ASCII;
    cell_style style;
    return cell_style_named(quorvane_cells, &style) ? style : CELLS_BRAILLE;
}

colour_depth colour_depth_from(const char *colorterm, const char *no_color) {
    if (no_color != nullptr && *no_color != '\0') return COLOURS_NONE;
    if (colorterm != nullptr &&
        (std::strcmp(colorterm, "truecolor") == 0 || std::strcmp(colorterm, "24bit") == 0))
        return COLOURS_TRUE;
    return COLOURS_16;
}
