// Rendering of graphics mode in a terminal: the character and colour each 8 x 14 cell
// becomes in every cell style, text kept as text, the colour escape sequences and the
// environment decisions behind them.
#include "devices/device_choice.h"
#include "devices/terminal/cell_render.h"
#include "machine/device.h"
#include "machine/screen.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

namespace {

// Checks the terminal rendering at two levels: blocks of pixels drawn by hand go straight to
// render_pixels, while the ModelCells tests write text and pixels into the program's global screen
// and read them back with render_cell or render_squeezed_cell. Most tests walk a table of cases
// and name the case in the failure message. The last ones pass plain values to the encoding,
// colour and environment functions, so they need no screen and no environment variables.
struct block {
    unsigned char pixels[CELL_HEIGHT][CELL_WIDTH] = {};
    void set(int y, int x, int colour) { pixels[y][x] = static_cast<unsigned char>(colour); }
    void row(int y, int colour) {
        for (int x = 0; x < CELL_WIDTH; x++) set(y, x, colour);
    }
    void column(int x, int colour) {
        for (int y = 0; y < CELL_HEIGHT; y++) set(y, x, colour);
    }
    // pixels[0] is the first pixel of the top row, and CELL_WIDTH is the distance from one row to
    // the next.
    cell_look render(cell_style style) const { return render_pixels(pixels[0], CELL_WIDTH, style); }
};

// Returning a finished block lets a table entry draw its pixels in place, inside a const array.
block make(const std::function<void(block &)> &draw) {
    block b;
    draw(b);
    return b;
}

constexpr cell_style STYLES[] = {CELLS_BRAILLE, CELLS_SEXTANTS, CELLS_QUADRANTS, CELLS_HALFBLOCKS,
                                 CELLS_ASCII};
// Indexed by position in STYLES and also by the style's own value, so this list, STYLES and the
// enum must keep one order.
const char *const STYLE_NAMES[] = {"braille", "sextants", "quadrants", "halfblocks", "ascii"};

struct pattern_case {
    const char *name;
    block pixels;
    // Braille code points are 0x2800 plus one bit per dot. The line at x=0 lights the four left
    // dots, 0x01 + 0x02 + 0x04 + 0x40 = 0x47, hence 0x2847. Sextants number their six areas the
    // same way from 0x1FB00, but leave out the empty, left-half, right-half and full patterns,
    // which exist as other characters.
    uint32_t glyph[5]; // by style, in the order of STYLES
    unsigned char colour;
};

TEST(CellRender, PixelBlocksBecomeTheirPatternInEveryStyle) {
    const pattern_case cases[] = {
        {"empty block", block{}, {' ', ' ', ' ', ' ', ' '}, 0},
        {"vertical line at x=0",
         make([](block &b) { b.column(0, 2); }),
         {0x2847, 0x258C, 0x258C, 0x2588, '|'},
         2},
        {"horizontal line at the top",
         make([](block &b) { b.row(0, 3); }),
         {0x2809, 0x1FB02, 0x2580, 0x2580, '-'},
         3},
        {"horizontal line through the middle",
         make([](block &b) { b.row(7, 2); }),
         {0x2824, 0x1FB0B, 0x2584, 0x2584, '-'},
         2},
        {"horizontal line at the bottom",
         make([](block &b) { b.row(13, 2); }),
         {0x28C0, 0x1FB2D, 0x2584, 0x2584, '_'},
         2},
        {"one pixel on a dot boundary (row 3, column 4)",
         make([](block &b) { b.set(3, 4, 7); }),
         {0x2810, 0x1FB01, 0x259D, 0x2580, '\''},
         7},
        {"full block",
         make([](block &b) {
             // All eight braille dots are lit, 0xFF, and the three block styles agree on the full
             // block 0x2588.
             for (int y = 0; y < CELL_HEIGHT; y++) b.row(y, 7);
         }),
         {0x28FF, 0x2588, 0x2588, 0x2588, '#'},
         7},
        {"diagonal down to the right",
         make([](block &b) {
             // With 8 columns and 14 rows, x runs from 0 at the top to 13 * 8 / 14 = 7 at the
             // bottom. Rows 0 to 6 stay in the left half and rows 7 to 13 in the right, so the
             // quadrants are upper left and lower right. Half blocks see both halves lit and give
             // the full block.
             for (int y = 0; y < CELL_HEIGHT; y++) b.set(y, y * CELL_WIDTH / CELL_HEIGHT, 2);
         }),
         {0x28A3, 0x1FB2A, 0x259A, 0x2588, '\\'},
         2},
    };
    for (const auto &c : cases)
        for (int s = 0; s < 5; s++) {
            cell_look look = c.pixels.render(STYLES[s]);
            EXPECT_EQ(look.glyph, c.glyph[s]) << c.name << ", " << STYLE_NAMES[s];
            EXPECT_EQ(look.colour, c.colour) << c.name << ", " << STYLE_NAMES[s];
        }
}

TEST(CellRender, AsciiPatternsTellStrokesApart) {
    struct ascii_case {
        const char *name;
        block pixels;
        uint32_t glyph;
    };
    const ascii_case cases[] = {
        {"diagonal up to the right", make([](block &b) {
             // The mirror image of the falling diagonal: x starts at 7 and reaches 7 - 7 = 0 in
             // row 13.
             for (int y = 0; y < CELL_HEIGHT; y++) b.set(y, 7 - y * CELL_WIDTH / CELL_HEIGHT, 2);
         }),
         '/'},
        {"two dots one above the other", make([](block &b) {
             // The dots share a column but lie near opposite ends of the cell, with nothing
             // between them to make a stroke.
             b.set(1, 3, 2);
             b.set(12, 3, 2);
         }),
         ':'},
        {"a cross", make([](block &b) {
             b.column(3, 2);
             b.row(6, 2);
         }),
         '+'},
        {"a dot in the middle", make([](block &b) { b.set(7, 4, 2); }), '.'},
        {"a 3 x 3 marker across the middle of four areas", make([](block &b) {
             // Nine pixels in a compact patch, rows 3 to 5 and columns 1 to 3, must read as a
             // filled marker and not as a stroke.
             for (int y = 3; y <= 5; y++)
                 for (int x = 1; x <= 3; x++) b.set(y, x, 14);
         }),
         '#'},
    };
    for (const auto &c : cases) EXPECT_EQ(c.pixels.render(CELLS_ASCII).glyph, c.glyph) << c.name;
}

// A one-pixel line is never lost: every pixel of every row and column lights a dot.
TEST(CellRender, EverySinglePixelLightsADot) {
    // Each of the 8 * 14 = 112 positions gets a fresh block, so no pixel of an earlier position
    // can light the dot.
    for (cell_style style : STYLES)
        for (int y = 0; y < CELL_HEIGHT; y++)
            for (int x = 0; x < CELL_WIDTH; x++) {
                block b;
                b.set(y, x, 2);
                cell_look look = b.render(style);
                EXPECT_NE(look.glyph, uint32_t{' '}) << STYLE_NAMES[style] << " " << y << "," << x;
                // 0x2800 is the braille pattern without dots: it differs from a space but looks
                // just as empty, so it is ruled out as well.
                EXPECT_NE(look.glyph, uint32_t{0x2800}) << y << "," << x;
            }
}

TEST(CellRender, CellColourDominance) {
    struct colour_case {
        const char *name;
        block pixels;
        unsigned char colour;
    };
    // The cases fix three rules in order: a bright colour (9 to 15) beats a dim one, then the
    // larger number of pixels wins, then the higher index.
    const colour_case cases[] = {
        {"yellow marker on a green cross (16 green, 9 yellow pixels)", make([](block &b) {
             b.column(3, 2);
             b.row(6, 2);
             // The cross has 14 + 8 - 1 = 21 pixels and the marker covers 5 of them, which leaves
             // 16 green against 9 yellow. Yellow wins by being bright, not by number.
             for (int y = 5; y <= 7; y++)
                 for (int x = 2; x <= 4; x++) b.set(y, x, 14);
         }),
         14},
        {"one bright pixel against a green line", make([](block &b) {
             b.column(0, 2);
             // One pixel of colour 15 stands against 14 green ones, so a count alone would give 2.
             b.set(0, 7, 15);
         }),
         15},
        {"dim colours: the one with most pixels", make([](block &b) {
             b.column(0, 2);
             b.set(0, 7, 3);
         }),
         2},
        {"dim colours tied: the higher index", make([](block &b) {
             // One pixel each, so only the index decides.
             b.set(0, 0, 2);
             b.set(0, 7, 3);
         }),
         3},
        {"dark grey counts as dim", make([](block &b) {
             b.row(0, 7);
             // Colour 8 has the higher index but one pixel against eight. If it counted as bright
             // it would win here.
             b.set(13, 0, 8);
         }),
         7},
        {"bright colours: the one with most pixels", make([](block &b) {
             b.row(0, 14);
             b.set(13, 0, 10);
             b.set(13, 1, 10);
         }),
         14},
    };
    for (const auto &c : cases)
        for (cell_style style : STYLES)
            EXPECT_EQ(c.pixels.render(style).colour, c.colour) << c.name;
}

// Cells of the real screen model, written through the screen services in graphics mode.
class ModelCells : public ::testing::Test {
  protected:
    void SetUp() override {
        was_offscreen_only = offscreen_only;
        // Set before the mode changes, so that graphics mode starts off-screen and a test run
        // opens no window or terminal display.
        offscreen_only = true;
        set_video_mode(MODE_GRAPHICS);
    }
    void TearDown() override {
        // Graphics mode is left while the off-screen flag still holds; the flag gets its old value
        // back afterwards.
        restore_text_mode(0);
        offscreen_only = was_offscreen_only;
    }
    bool was_offscreen_only = false;
};

TEST_F(ModelCells, TextIsKeptAsTextInItsColour) {
    // The cursor takes row, then column, and printing moves it on: N lands in column 50 and x in
    // column 51.
    set_cursor(4, 50);
    print_attr("Nx", 3);
    set_cursor(24, 10);
    out_printf("T");
    for (cell_style style : STYLES) {
        EXPECT_EQ(render_cell(4, 50, style), (cell_look{'N', 3})) << STYLE_NAMES[style];
        EXPECT_EQ(render_cell(4, 51, style), (cell_look{'x', 3})) << STYLE_NAMES[style];
        EXPECT_EQ(render_cell(24, 10, style).glyph, uint32_t{'T'}) << STYLE_NAMES[style];
    }
    // Standard output in graphics mode has a colour of its own, never black.
    EXPECT_NE(render_cell(24, 10, CELLS_BRAILLE).colour, 0);
}

TEST_F(ModelCells, SpacesBlankTextAndAttributeZeroKeepsTheColour) {
    print_centred("Press a key to begin ...", 24, 7);
    // The blanks are centred like the prompt and are longer, so they cover all of it. The cells
    // must then look empty, although their stored colour 7 stays, as the K below shows.
    print_centred("                           ", 24, 0);
    for (int column = 0; column < TEXT_COLS; column++)
        EXPECT_EQ(render_cell(24, column, CELLS_BRAILLE), (cell_look{' ', 0})) << column;
    // A character written with attribute 0 takes the colour the cell already had.
    set_cursor(24, 30);
    // The prompt's 24 characters, centred in 80 columns, start at column 28, so column 30 was
    // written with colour 7 before the blanks.
    print_attr("K", 0);
    EXPECT_EQ(render_cell(24, 30, CELLS_BRAILLE), (cell_look{'K', 7}));
    // A black glyph shows nothing.
    set_cursor(3, 3);
    // In a text attribute the low four bits are the colour of the glyph: 0x10 is not zero as a
    // whole, but its glyph is black.
    print_attr("Z", 0x10);
    EXPECT_EQ(render_cell(3, 3, CELLS_BRAILLE), (cell_look{' ', 0}));
}

TEST_F(ModelCells, PixelsShowWhereNoTextWasWritten) {
    // The line fills pixel rows 28 to 41 at pixel column 40, the left edge of cell (2, 5). The
    // cell to its right starts at pixel column 48 and must stay empty.
    for (int y = 0; y < CELL_HEIGHT; y++) plot_pixel(2 * CELL_HEIGHT + y, 5 * CELL_WIDTH, 2);
    EXPECT_EQ(render_cell(2, 5, CELLS_BRAILLE), (cell_look{0x2847, 2}));
    EXPECT_EQ(render_cell(2, 6, CELLS_BRAILLE), (cell_look{' ', 0}));
}

TEST_F(ModelCells, In24To22RowsEveryTextRowIsShownAndNoPixelRowLost) {
    for (int rows = MAX_SQUEEZED_ROWS; rows >= MIN_SQUEEZED_ROWS; rows--) {
        set_video_mode(MODE_GRAPHICS); // a blank screen for each
        // One row is left out at 24 terminal rows, two at 23 and three at 22.
        int left_out = TEXT_ROWS - rows;
        // Text on every row but those left out: each lands on a terminal row of its own,
        // in order, rows 0 to 13 in their own places and row 24 on the last.
        for (int row = 0; row < TEXT_ROWS; row++) {
            // The rows left out follow each other from SQUEEZED_LEFT_OUT: row 14 alone at 24 rows,
            // rows 14 to 16 at 22.
            if (row >= SQUEEZED_LEFT_OUT && row < SQUEEZED_LEFT_OUT + left_out) continue;
            set_cursor(row, 60);
            print_attr(row < 10 ? "A" : "B", 7);
        }
        // Starting at -1 lets model row 0 pass the strictly rising check below.
        int text_rows = 0, previous = -1;
        for (int row = 0; row < rows; row++) {
            int model = squeezed_text_row(row, rows);
            EXPECT_GT(model, previous) << rows;
            if (row < SQUEEZED_LEFT_OUT) {
                EXPECT_EQ(model, row) << rows;
            }
            previous = model;
            if (render_squeezed_cell(row, 60, rows, CELLS_BRAILLE).glyph != ' ') text_rows++;
        }
        EXPECT_EQ(previous, TEXT_ROWS - 1) << rows;
        // Every terminal row shows text, and the rising order rules out repeats, so each row
        // printed above appears exactly once.
        EXPECT_EQ(text_rows, rows) << rows;
        // The bands cover the 350 pixel rows exactly once, as evenly as whole rows go.
        int next = 0;
        for (int row = 0; row < rows; row++) {
            int top, bottom;
            // A band runs from top up to but not including bottom, so each one must start where
            // the last ended.
            squeezed_band(row, rows, &top, &bottom);
            EXPECT_EQ(top, next) << rows;
            // At 24 rows, 350 / 24 is 14 with 14 left over: fourteen bands of 15 and ten of 14
            // make 350. At 22 rows, twenty bands of 16 and two of 15 do.
            EXPECT_TRUE(bottom - top == SCREEN_HEIGHT / rows ||
                        bottom - top == SCREEN_HEIGHT / rows + 1)
                << rows << " row " << row;
            next = bottom;
        }
        EXPECT_EQ(next, SCREEN_HEIGHT) << rows;
        // A one-pixel line on any pixel row lights a dot in the row whose band holds it.
        for (int y = 0; y < SCREEN_HEIGHT; y++) {
            // Pixel column 8 is the left edge of cell column 1, well away from the text in column
            // 60, so only this pixel can light the cells counted.
            plot_pixel(y, 8, 2);
            int lit = 0;
            for (int row = 0; row < rows; row++)
                lit += render_squeezed_cell(row, 1, rows, CELLS_BRAILLE).glyph != ' ';
            EXPECT_EQ(lit, 1) << rows << " rows, pixel row " << y;
            // Wiped before the next pixel row, or the count would take in lines already tested.
            plot_pixel(y, 8, 0);
        }
    }
}

TEST_F(ModelCells, At80x24TextIsNotDrawnTwiceAsDots) {
    // Text in row 13 whose pixels fall partly in row 12's band: the cell of row 12
    // without text shows no dots of it.
    set_cursor(13, 20);
    // Model row 13 owns pixel rows 13 * 14 = 182 to 195, and the cells above and below it must
    // show none of them.
    print_attr("#", 15);
    EXPECT_EQ(render_squeezed_cell(13, 20, MAX_SQUEEZED_ROWS, CELLS_BRAILLE), (cell_look{'#', 15}));
    EXPECT_EQ(render_squeezed_cell(12, 20, MAX_SQUEEZED_ROWS, CELLS_BRAILLE), (cell_look{' ', 0}));
    EXPECT_EQ(render_squeezed_cell(14, 20, MAX_SQUEEZED_ROWS, CELLS_BRAILLE), (cell_look{' ', 0}));
}

TEST_F(ModelCells, CodePage437TextInUtf8AndInAscii) {
    set_cursor(0, 0);
    // Four code page 437 characters for cells 0 to 3: a vertical line, a full block, a smiling
    // face and a capital theta. The block style asked for makes no difference, since text stays
    // text.
    const char text[] = {'\xB3', '\xDB', '\x01', '\xE9', 0};
    print_attr(text, 14);
    EXPECT_EQ(render_cell(0, 0, CELLS_BRAILLE), (cell_look{0x2502, 14}));
    EXPECT_EQ(render_cell(0, 1, CELLS_QUADRANTS), (cell_look{0x2588, 14}));
    EXPECT_EQ(render_cell(0, 2, CELLS_SEXTANTS), (cell_look{0x263A, 14}));
    EXPECT_EQ(render_cell(0, 3, CELLS_BRAILLE), (cell_look{0x0398, 14}));
    // Without UTF-8 a character outside ASCII is drawn as the pattern of its glyph.
    EXPECT_EQ(render_cell(0, 0, CELLS_ASCII), (cell_look{'|', 14}));
    EXPECT_EQ(render_cell(0, 1, CELLS_ASCII), (cell_look{'#', 14}));
}

TEST(CellRender, Utf8Encoding) {
    struct utf8_case {
        uint32_t code_point;
        std::string bytes;
    };
    const utf8_case cases[] = {
        {'A', "A"}, {0xE9, "\xC3\xA9"}, {0x2847, "\xE2\xA1\x87"}, {0x1FB02, "\xF0\x9F\xAC\x82"}};
    for (const auto &c : cases) {
        // There is room for the longest encoding, four bytes, and none for a terminator, so the
        // string is built from the returned length. 0xE9 splits into 00011 and 101001, which gives
        // the bytes C3 A9.
        char out[4];
        int length = utf8_encode(c.code_point, out);
        EXPECT_EQ(std::string(out, static_cast<size_t>(length)), c.bytes) << c.code_point;
    }
}

TEST(CellRender, ColourSequences) {
    struct sgr_case {
        int colour;
        colour_depth depth;
        const char *sequence;
    };
    // In the 16-colour codes the red and blue bits change places: colour 1, blue, becomes 34 and
    // colour 4, red, becomes 31. Bright colours start from 90, so 14 is 8 + 6, 6 turns into 3, and
    // the code is 93. In true colour, 6 is brown, with its green halved to 85.
    const sgr_case cases[] = {
        {14, COLOURS_TRUE, "\033[38;2;255;255;85m"},
        {2, COLOURS_TRUE, "\033[38;2;0;170;0m"},
        {6, COLOURS_TRUE, "\033[38;2;170;85;0m"},
        {1, COLOURS_16, "\033[34m"},
        {2, COLOURS_16, "\033[32m"},
        {3, COLOURS_16, "\033[36m"},
        {4, COLOURS_16, "\033[31m"},
        {6, COLOURS_16, "\033[33m"},
        {7, COLOURS_16, "\033[37m"},
        {8, COLOURS_16, "\033[90m"},
        {9, COLOURS_16, "\033[94m"},
        {14, COLOURS_16, "\033[93m"},
        {15, COLOURS_16, "\033[97m"},
        {14, COLOURS_NONE, ""},
    };
    for (const auto &c : cases) {
        char out[24];
        int length = colour_sgr(c.colour, c.depth, out);
        EXPECT_EQ(std::string(out), c.sequence) << c.colour << " depth " << c.depth;
        // The length leaves out the terminating zero. Without colours the result is an empty
        // string of length 0.
        EXPECT_EQ(length, static_cast<int>(std::strlen(c.sequence)));
    }
}

TEST(CellRender, EnvironmentDecisions) {
    struct locale_case {
        const char *lc_all, *lc_ctype, *lang;
        bool utf8;
    };
    // The first variable that is set and not empty decides, in the order LC_ALL, LC_CTYPE, LANG.
    // An empty LC_ALL lets LC_CTYPE speak, while LC_ALL as C overrules a UTF-8 LANG. The spelling
    // utf8 and a suffix such as @euro are accepted.
    const locale_case locales[] = {
        {nullptr, nullptr, "C.UTF-8", true},
        {nullptr, nullptr, "en_US.utf8", true},
        {"", "de_DE.UTF-8@euro", "C", true},
        {"C", nullptr, "C.UTF-8", false},
        {nullptr, nullptr, nullptr, false},
        {nullptr, nullptr, "POSIX", false},
        {nullptr, nullptr, "de_DE.ISO-8859-1", false},
    };
    for (const auto &c : locales)
        EXPECT_EQ(locale_is_utf8(c.lc_all, c.lc_ctype, c.lang), c.utf8)
            << (c.lc_all ? c.lc_all : "-") << " " << (c.lc_ctype ? c.lc_ctype : "-") << " "
            << (c.lang ? c.lang : "-");

    EXPECT_EQ(cell_style_from(nullptr, true), CELLS_BRAILLE);
    EXPECT_EQ(cell_style_from("quadrants", true), CELLS_QUADRANTS);
    EXPECT_EQ(cell_style_from("sextants", true), CELLS_SEXTANTS);
    EXPECT_EQ(cell_style_from("halfblocks", true), CELLS_HALFBLOCKS);
    EXPECT_EQ(cell_style_from("ascii", true), CELLS_ASCII);
    // An unknown name falls back to the default, as if none were given.
    EXPECT_EQ(cell_style_from("bogus", true), CELLS_BRAILLE);
    // Without UTF-8 the block characters cannot be written, so a named style gives way to ASCII.
    EXPECT_EQ(cell_style_from("sextants", false), CELLS_ASCII);
    EXPECT_EQ(cell_style_from(nullptr, false), CELLS_ASCII);

    EXPECT_EQ(colour_depth_from("truecolor", nullptr), COLOURS_TRUE);
    EXPECT_EQ(colour_depth_from("24bit", nullptr), COLOURS_TRUE);
    EXPECT_EQ(colour_depth_from(nullptr, nullptr), COLOURS_16);
    EXPECT_EQ(colour_depth_from("yes", nullptr), COLOURS_16);
    // A non-empty second argument turns colour off even where true colour is offered; an empty
    // one, in the next check, counts as unset.
    EXPECT_EQ(colour_depth_from("truecolor", "1"), COLOURS_NONE);
    EXPECT_EQ(colour_depth_from(nullptr, ""), COLOURS_16);
}

} // namespace
