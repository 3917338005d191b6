// Cell rendering for graphics mode in a terminal: the pattern, character and colour of
// each 8 x 14 cell, and the colour escape sequences. The rules are in cell_render.h.
#include "platform/cell_render.h"

#include "platform/font.h"
#include "platform/palette.h"
#include "platform/screen.h"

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
using bit_table = std::array<std::array<uint16_t, CELL_WIDTH>, CELL_HEIGHT>;

constexpr bit_table make_bits(dot_grid grid) {
    bit_table bits{};
    for (int y = 0; y < CELL_HEIGHT; y++)
        for (int x = 0; x < CELL_WIDTH; x++) {
            int dot_row = (2 * y + 1) * grid.down / (2 * CELL_HEIGHT);
            int dot_col = (2 * x + 1) * grid.across / (2 * CELL_WIDTH);
            bits[y][x] = static_cast<uint16_t>(1u << (dot_row * grid.across + dot_col));
        }
    return bits;
}

constexpr bit_table PIXEL_BITS[] = {make_bits(GRIDS[0]), make_bits(GRIDS[1]), make_bits(GRIDS[2]),
                                    make_bits(GRIDS[3]), make_bits(GRIDS[4])};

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

constexpr uint32_t CP437[256] = {
    0x0000, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8, 0x25CB, 0x25D9, 0x2642,
    0x2640, 0x266A, 0x266B, 0x263C, 0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC, 0x0020, 0x0021, 0x0022, 0x0023,
    0x0024, 0x0025, 0x0026, 0x0027, 0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037, 0x0038, 0x0039, 0x003A, 0x003B,
    0x003C, 0x003D, 0x003E, 0x003F, 0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047,
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F, 0x0050, 0x0051, 0x0052, 0x0053,
    0x0054, 0x0055, 0x0056, 0x0057, 0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067, 0x0068, 0x0069, 0x006A, 0x006B,
    0x006C, 0x006D, 0x006E, 0x006F, 0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,
    0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302, 0x00C7, 0x00FC, 0x00E9, 0x00E2,
    0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6, 0x00DC, 0x00A2,
    0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566,
    0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0,
    0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A,
    0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// EGA colour index to the ANSI colour number: the two orders of red, green and blue differ.
constexpr int EGA_TO_ANSI[8] = {0, 4, 2, 6, 1, 5, 3, 7};

} // namespace

cell_look render_pixels(const unsigned char *top_left, int stride, cell_style style) {
    const bit_table &bits = PIXEL_BITS[style];
    unsigned mask = 0;
    int counts[16] = {};
    for (int y = 0; y < CELL_HEIGHT; y++) {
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

uint32_t cp437_to_unicode(unsigned char character) {
    return CP437[character];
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
            std::snprintf(out, 24, "\033[%dm", EGA_TO_ANSI[colour & 7] + (colour & 8 ? 90 : 30));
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

cell_style cell_style_from(const char *quorvane_cells, bool utf8) {
    if (!utf8 || quorvane_cells == nullptr) return utf8 ? CELLS_BRAILLE : CELLS_ASCII;
    static const struct {
        const char *name;
        cell_style style;
    } names[] = {{"braille", CELLS_BRAILLE},
                 {"sextants", CELLS_SEXTANTS},
                 {"quadrants", CELLS_QUADRANTS},
                 {"halfblocks", CELLS_HALFBLOCKS},
                 {"ascii", CELLS_ASCII}};
    for (const auto &entry : names)
        if (strcasecmp(quorvane_cells, entry.name) == 0) return entry.style;
    return CELLS_BRAILLE;
}

colour_depth colour_depth_from(const char *colorterm, const char *no_color) {
    if (no_color != nullptr && *no_color != '\0') return COLOURS_NONE;
    if (colorterm != nullptr &&
        (std::strcmp(colorterm, "truecolor") == 0 || std::strcmp(colorterm, "24bit") == 0))
        return COLOURS_TRUE;
    return COLOURS_16;
}
