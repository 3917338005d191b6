// Terminals that show images: the layout of the enlarged screen, the kitty and sixel
// encodings (decoded here again and compared pixel by pixel), the parsing of the
// terminal's answers and the choice of how to draw.
#include "devices/terminal/terminal_image.h"
#include "devices/terminal/terminal_query.h"
#include "machine/palette.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>
#include <zlib.h>

namespace {

// A screen with something of every colour: stripes, a diagonal, single pixels.
struct test_screen {
    // One byte per pixel, holding a colour number from 0 to 15; whatever the constructor does not
    // paint stays 0.
    unsigned char pixels[350][640] = {};
    test_screen() {
        for (int y = 0; y < 350; y++)
            for (int x = 0; x < 640; x++) {
                if (x == y) pixels[y][x] = 15;
                // Rows 5, 42, 79 and so on carry sixteen blocks of 40 pixels, one per colour.
                // Later rules paint over earlier ones, so the diagonal is cut where it meets a
                // stripe.
                if (y % 37 == 5) pixels[y][x] = static_cast<unsigned char>((x / 40) % 16);
                // One pixel in every 101 along a row, which breaks up the long runs of equal
                // pixels that an encoder can shorten.
                if ((x * 7 + y * 3) % 101 == 0) pixels[y][x] = static_cast<unsigned char>(y % 16);
            }
    }
};

TEST(TerminalImage, LayoutTakesTheLargestFactorThatFitsCentredInCells) {
    struct layout_case {
        const char *name;
        // Sizes are in cells for the terminal, in pixels for the cell and the largest image; a
        // largest size of 0 means no limit.
        int columns, usable_rows, cell_width, cell_height, max_width, max_height;
        bool fits;
        // In the order factor_x, factor_y, width, height, row, column, rows. For 100 x 30 cells of
        // 8 x 17, the 350 lines need 21 rows (20.6 rounded up), which leaves row (30 - 21) / 2 = 4
        // and column (100 - 80) / 2 = 10.
        image_layout expected;
    };
    const layout_case cases[] = {
        {"80 x 24 of 8 x 16: the screen's own size",
         80,
         24,
         8,
         16,
         0,
         0,
         true,
         {1, 1, 640, 350, 1, 0, 22}},
        {"centred in whole cells", 100, 30, 8, 17, 0, 0, true, {1, 1, 640, 350, 4, 10, 21}},
        {"2 x 2 when 2 x 3 is too tall", 170, 45, 8, 17, 0, 0, true, {2, 2, 1280, 700, 1, 5, 42}},
        {"2 x 3", 170, 64, 8, 17, 0, 0, true, {2, 3, 1280, 1050, 1, 5, 62}},
        {"3 x 4", 250, 90, 8, 16, 0, 0, true, {3, 4, 1920, 1400, 1, 5, 88}},
        {"a largest image (sixel) keeps it small",
         250,
         90,
         8,
         16,
         1000,
         1000,
         true,
         {1, 1, 640, 350, 34, 85, 22}},
        {"too small for the screen's own size", 79, 30, 8, 16, 0, 0, false, {}},
        {"no cell size", 100, 30, 0, 0, 0, 0, false, {}},
    };
    for (const layout_case &c : cases) {
        image_layout layout{};
        ASSERT_EQ(choose_image_layout(c.columns, c.usable_rows, c.cell_width, c.cell_height,
                                      c.max_width, c.max_height, &layout),
                  c.fits)
            << c.name;
        // Without a fit only the return value is checked, not what the layout holds.
        if (!c.fits) continue;
        // Comparing the bytes takes in all fields at once, but relies on image_layout having no
        // padding; a field of another size could break this.
        EXPECT_EQ(std::memcmp(&layout, &c.expected, sizeof layout), 0)
            << c.name << ": " << layout.factor_x << "x" << layout.factor_y << " at row "
            << layout.row << " column " << layout.column << ", " << layout.rows << " rows";
        // The image's last cell row must stay within the usable rows, even when its height was
        // rounded up to whole cells.
        EXPECT_LE((layout.row + layout.rows) * c.cell_height, c.usable_rows * c.cell_height);
    }
}

// --- sixel, decoded again ---

struct sixel_picture {
    int width = 0, height = 0;
    // Row by row from the top left. The -1 matches no colour, so a pixel the encoder forgot counts
    // as wrong.
    std::vector<int> pixels; // register, -1 where nothing was painted
    // Red, green and blue in percent, 0 to 100, as sixel data states them, not in 0 to 255.
    int registers[16][3] = {};
};

// Reads the sixel commands one by one and paints them into a picture, so the encoder is judged by
// its pixels and may group or order its runs as it likes. A byte outside the handled commands is
// reported as a failure.
sixel_picture decode_sixel(const std::string &data) {
    sixel_picture picture;
    size_t i = data.find('q');
    EXPECT_EQ(data.compare(0, 2, "\033P"), 0);
    EXPECT_NE(i, std::string::npos);
    i++;
    EXPECT_EQ(data[i], '"');
    int pan, pad;
    // %n stores how many characters were read and does not count in sscanf's result, hence 4 for
    // five conversions. The count then moves i past the numbers.
    int used = 0;
    EXPECT_EQ(std::sscanf(data.c_str() + i + 1, "%d;%d;%d;%d%n", &pan, &pad, &picture.width,
                          &picture.height, &used),
              4);
    EXPECT_EQ(pan, 1);
    EXPECT_EQ(pad, 1);
    i += 1 + static_cast<size_t>(used);
    picture.pixels.assign(static_cast<size_t>(picture.width * picture.height), -1);
    int colour = 0, x = 0, band = 0;
    while (i < data.size() && data[i] != '\033') {
        char c = data[i];
        if (c == '#') {
            int n = 0, kind, r, g, b, used_here = 0;
            // "#3;2;r;g;b" defines register 3, while "#3" only selects it. The short form stops
            // sscanf before %n, so the number is scanned again to learn its length.
            if (std::sscanf(data.c_str() + i + 1, "%d;%d;%d;%d;%d%n", &n, &kind, &r, &g, &b,
                            &used_here) == 5) {
                picture.registers[n][0] = r;
                picture.registers[n][1] = g;
                picture.registers[n][2] = b;
            } else {
                std::sscanf(data.c_str() + i + 1, "%d%n", &n, &used_here);
            }
            // A definition selects its register too, so the sixels after it are painted in that
            // colour.
            colour = n;
            i += 1 + static_cast<size_t>(used_here);
            // i already stands on the next command; falling through to the i++ at the end would
            // skip a byte.
            continue;
        }
        int count = 1;
        if (c == '!') {
            int used_here = 0;
            std::sscanf(data.c_str() + i + 1, "%d%n", &count, &used_here);
            i += 1 + static_cast<size_t>(used_here);
            // After a repeat such as "!12~", c becomes the sixel itself and falls into the
            // branches below with count = 12.
            c = data[i];
        }
        // '$' goes back to the left edge of the same band, so another colour can be laid over it;
        // '-' goes on to the band six lines lower.
        if (c == '$') {
            x = 0;
        } else if (c == '-') {
            x = 0;
            band++;
        } else if (c >= 63 && c <= 126) {
            // A sixel byte is 63 plus six bits, the lowest being the top line: '@' (64) paints
            // only the top one, '~' (126) all six. Bits that are 0 leave the pixel as it was.
            for (int k = 0; k < count; k++, x++)
                for (int bit = 0; bit < 6; bit++)
                    if ((c - 63) & (1 << bit)) {
                        int y = band * 6 + bit;
                        EXPECT_LT(x, picture.width);
                        EXPECT_LT(y, picture.height);
                        // EXPECT_LT reports but does not stop, so this test keeps a stray pixel
                        // from being written outside the vector.
                        if (x < picture.width && y < picture.height)
                            picture.pixels[static_cast<size_t>(y * picture.width + x)] = colour;
                    }
        } else {
            ADD_FAILURE() << "unexpected byte " << int(c) << " in the sixels";
        }
        i++;
    }
    // The string terminator has to be the very end; bytes after it would show up here.
    EXPECT_EQ(data.substr(i), "\033\\");
    return picture;
}

TEST(TerminalImage, SixelPaintsEveryPixelInItsColourAtEveryFactor) {
    test_screen screen;
    for (image_layout layout :
         {image_layout{1, 1, 640, 350, 0, 0, 25}, image_layout{2, 3, 1280, 1050, 0, 0, 62}}) {
        // The whole picture, and a band of rows from a cell row (not a multiple of 6).
        for (auto [top, bottom] : {std::pair{0, layout.height}, std::pair{34, 119}}) {
            std::string out;
            sixel_encode_rows(&out, screen.pixels, layout, top, bottom);
            sixel_picture picture = decode_sixel(out);
            ASSERT_EQ(picture.width, layout.width);
            ASSERT_EQ(picture.height, bottom - top);
            // Wrong pixels are counted and checked once, since a failure for each could print over
            // a million messages.
            int wrong = 0;
            for (int y = 0; y < picture.height; y++)
                for (int x = 0; x < picture.width; x++) {
                    int want = screen.pixels[(top + y) / layout.factor_y][x / layout.factor_x];
                    wrong += picture.pixels[static_cast<size_t>(y * picture.width + x)] != want;
                }
            EXPECT_EQ(wrong, 0) << layout.factor_x << "x" << layout.factor_y << " rows " << top
                                << "-" << bottom;
            // The sixteen colours, each channel within one level of the palette's.
            for (int c = 0; c < 16; c++)
                for (int k = 0; k < 3; k++) {
                    // The palette holds 0xRRGGBB, so k = 0, 1, 2 shift by 16, 8 and 0.
                    int level = static_cast<int>((ega_palette[c] >> (16 - 8 * k)) & 255);
                    // Percent turned back into 0 to 255 with rounding. One percent is 2.55 levels,
                    // so some loss is unavoidable: a level of 170 is sent as 67 and returns as
                    // 171.
                    int shown = (picture.registers[c][k] * 255 + 50) / 100;
                    EXPECT_LE(std::abs(shown - level), 1) << "colour " << c;
                }
        }
    }
}

// --- kitty, decoded again ---

std::vector<unsigned char> base64_decode(const std::string &text) {
    std::vector<unsigned char> out;
    unsigned value = 0;
    int bits = 0;
    for (char c : text) {
        const char *digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        if (c == '=') break;
        const char *at = std::strchr(digits, c);
        EXPECT_NE(at, nullptr);
        // Six bits come in per character and a byte goes out once eight are held. For "TW" the
        // value is 19 * 64 + 22 = 1238 with 12 bits; shifted right by 4 it gives 77, 'M'. Older
        // bits stay above and are cut off by the cast to unsigned char.
        value = (value << 6) | static_cast<unsigned>(at - digits);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<unsigned char>(value >> bits));
        }
    }
    return out;
}

TEST(TerminalImage, KittyFrameIsTheExactPictureInChunksUnderItsId) {
    test_screen screen;
    image_layout layout{2, 3, 1280, 1050, 0, 0, 62};
    std::string out;
    ASSERT_TRUE(kitty_encode_frame(&out, screen.pixels, layout, 77));
    // Commands: ESC _ G control ; payload ESC \, the first with the whole description.
    std::string payload;
    size_t at = 0;
    int commands = 0;
    bool more = true;
    while (at < out.size()) {
        ASSERT_EQ(out.compare(at, 3, "\033_G"), 0);
        // Base64 contains neither ';' nor ESC, so the first of each after the start really ends
        // the control part and the payload.
        size_t semicolon = out.find(';', at), end = out.find("\033\\", at);
        std::string control = out.substr(at + 3, semicolon - at - 3);
        std::string chunk = out.substr(semicolon + 1, end - semicolon - 1);
        EXPECT_TRUE(more) << "a command after the last";
        // The kitty protocol allows at most 4096 bytes of payload in one command.
        EXPECT_LE(chunk.size(), 4096u);
        if (commands == 0) {
            // The last key, which says whether more chunks follow, is cut off at the final comma,
            // because its value depends on the size of the packed picture.
            EXPECT_EQ(control.substr(0, control.rfind(',')),
                      "a=T,f=24,o=z,s=1280,v=1050,i=77,p=1,C=1,q=2");
        }
        // The control part ends in 1 while more chunks follow and in 0 on the last, so a command
        // after a 0 fails at the top of the loop.
        more = control.back() == '1';
        payload += chunk;
        commands++;
        at = end + 2;
    }
    EXPECT_FALSE(more);
    // Makes sure that the picture was large enough to be split at all.
    EXPECT_GT(commands, 1);
    std::vector<unsigned char> packed = base64_decode(payload);
    std::vector<unsigned char> rgb(static_cast<size_t>(1280 * 1050 * 3));
    // Goes in as the room in the buffer and comes back as the bytes unpacked, which must be
    // exactly three per pixel.
    uLongf length = static_cast<uLongf>(rgb.size());
    ASSERT_EQ(uncompress(rgb.data(), &length, packed.data(), static_cast<uLong>(packed.size())),
              Z_OK);
    ASSERT_EQ(length, rgb.size());
    int wrong = 0;
    for (int y = 0; y < 1050; y++)
        for (int x = 0; x < 1280; x++) {
            // Dividing by the factors 3 and 2 finds the screen pixel behind an image pixel.
            uint32_t want = ega_palette[screen.pixels[y / 3][x / 2]];
            const unsigned char *got = &rgb[static_cast<size_t>((y * 1280 + x) * 3)];
            wrong += ((uint32_t{got[0]} << 16) | (uint32_t{got[1]} << 8) | got[2]) != want;
        }
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(kitty_delete_command(77), "\033_Ga=d,d=I,i=77,q=2\033\\");
}

TEST(TerminalImage, KittyUpdateEditsOnlyTheChangedRectangleThenShowsIt) {
    // A picture as the terminal holds it (2 x 3), the screen changed in a rectangle:
    // the update, decoded and written into the picture, gives the new screen exactly,
    // in a few commands, each with its keys, and ends by showing the root frame.
    static test_screen before, after;
    image_layout layout{2, 3, 1280, 1050, 0, 0, 62};
    for (int y = 100; y < 240; y++)
        for (int x = 37; x < 301; x++)
            after.pixels[y][x] = static_cast<unsigned char>((x ^ y) & 15);
    std::vector<uint32_t> shown(1280 * 1050);
    for (int y = 0; y < 1050; y++)
        for (int x = 0; x < 1280; x++)
            shown[y * 1280 + x] = ega_palette[before.pixels[y / 3][x / 2]];
    std::string out;
    // The rectangle is given in screen pixels as top, bottom, left, right, with bottom and right
    // just outside it.
    ASSERT_TRUE(kitty_encode_update(&out, after.pixels, layout, 77, 100, 240, 37, 301));
    // The same rectangle in image pixels: x = 37 * 2 = 74, y = 100 * 3 = 300, width (301 - 37) * 2
    // = 528 and height (240 - 100) * 3 = 420.
    const std::string keys = "a=f,r=1,i=77,x=74,y=300,s=528,v=420,X=1,f=24,o=z,q=2";
    const std::string show = "\033_Ga=a,i=77,c=1,q=2\033\\";
    // ASSERT, because the subtractions that follow are unsigned and would wrap around on a shorter
    // output.
    ASSERT_GE(out.size(), show.size());
    EXPECT_EQ(out.substr(out.size() - show.size()), show);
    std::string payload;
    bool more = true;
    for (size_t at = 0; at < out.size() - show.size();) {
        ASSERT_EQ(out.compare(at, 3, "\033_G"), 0);
        size_t semicolon = out.find(';', at), end = out.find("\033\\", at);
        std::string control = out.substr(at + 3, semicolon - at - 3);
        EXPECT_TRUE(more) << "a command after the last";
        // Unlike the first frame, where only the opening command is checked for the full
        // description, here every chunk has to repeat all the keys.
        EXPECT_EQ(control.substr(0, control.rfind(',')), keys);
        EXPECT_LE(end - semicolon - 1, 4096u);
        payload += out.substr(semicolon + 1, end - semicolon - 1);
        more = control.back() == '1';
        at = end + 2;
    }
    EXPECT_FALSE(more);
    std::vector<unsigned char> packed = base64_decode(payload);
    std::vector<unsigned char> rgb(static_cast<size_t>(528 * 420 * 3));
    uLongf length = static_cast<uLongf>(rgb.size());
    ASSERT_EQ(uncompress(rgb.data(), &length, packed.data(), static_cast<uLong>(packed.size())),
              Z_OK);
    ASSERT_EQ(length, rgb.size());
    for (int y = 0; y < 420; y++)
        for (int x = 0; x < 528; x++) {
            const unsigned char *got = &rgb[static_cast<size_t>((y * 528 + x) * 3)];
            // Writes the decoded patch where its keys place it, 300 lines down and 74 pixels in,
            // as a terminal would.
            shown[(300 + y) * 1280 + 74 + x] =
                (uint32_t{got[0]} << 16) | (uint32_t{got[1]} << 8) | got[2];
        }
    int wrong = 0;
    // The whole picture is compared, not just the patch, so an edge set one pixel too far in would
    // leave old pixels and be noticed.
    for (int y = 0; y < 1050; y++)
        for (int x = 0; x < 1280; x++)
            wrong += shown[y * 1280 + x] != ega_palette[after.pixels[y / 3][x / 2]];
    EXPECT_EQ(wrong, 0);
}

// --- the answers and the choice ---

TEST(TerminalQuery, AnswersAreParsed) {
    struct answer_case {
        const char *name;
        std::vector<std::string> answers;
        // In the order of the tie below: kitty, sixel, attributes, cell width and height, graphics
        // width and height. Fields left out are zero. The cell size report names the height first,
        // so "6;17;8t" is expected as 8, 17.
        terminal_answers expected;
    };
    const answer_case cases[] = {
        {"kitty", {"\033_Gi=31;OK", "\033[6;17;8t", "\033[?62;22c"}, {true, false, true, 8, 17}},
        {"kitty says no", {"\033_Gi=31;ENOTSUPPORTED:x", "\033[?62;c"}, {false, false, true}},
        {"another image's answer", {"\033_Gi=7;OK", "\033[?1;2c"}, {false, false, true}},
        {"sixel, with its largest image",
         {"\033[?2;0;1000;1000S", "\033[?63;1;2;4;6;9c"},
         {false, true, true, 0, 0, 1000, 1000}},
        {"attribute 4 only after the first number", {"\033[?4;2c"}, {false, false, true}},
        {"a failed graphics size and other reports", {"\033[?2;3;0;0S", "\033[4;600;800t"}, {}},
        {"garbled", {"\033[?6x;4c", "\033[6;a;8t", "\033_G", "\033_Gi=31"}, {}},
    };
    for (const answer_case &c : cases) {
        // Cleared once per case and not per answer, since the answers add up: one brings the cell
        // size, another the attributes.
        terminal_answers got{};
        for (const std::string &answer : c.answers)
            parse_terminal_answer(&got, reinterpret_cast<const unsigned char *>(answer.data()),
                                  static_cast<int>(answer.size()));
        // Field by field: the padding between the flags and the numbers is nobody's.
        auto fields = [](const terminal_answers &a) {
            // A field added to terminal_answers has to be added here too, or no case will check
            // it.
            return std::tie(a.kitty, a.sixel, a.attributes, a.cell_width, a.cell_height,
                            a.graphics_width, a.graphics_height);
        };
        EXPECT_EQ(fields(got), fields(c.expected)) << c.name;
    }
}

TEST(TerminalQuery, MultiplexersAreToldByAnyOfTheirMarks) {
    struct multiplexer_case {
        // A null pointer stands for a variable that is not set; an empty one counts the same, as
        // the xterm-kitty case shows.
        const char *term, *tmux, *sty;
        bool inside;
    };
    const multiplexer_case cases[] = {
        {"xterm-256color", nullptr, nullptr, false},
        {"xterm-kitty", "", "", false},
        {"tmux-256color", nullptr, nullptr, true},
        {"screen", nullptr, nullptr, true},
        {"screen.xterm-256color", nullptr, nullptr, true},
        {"xterm-256color", "/tmp/tmux-1000/default,4242,0", nullptr, true},
        {"xterm-256color", nullptr, "4242.pts-3.host", true},
        {nullptr, nullptr, nullptr, false},
    };
    for (const multiplexer_case &c : cases)
        EXPECT_EQ(inside_multiplexer(c.term, c.tmux, c.sty), c.inside)
            << (c.term ? c.term : "unset") << " " << (c.tmux ? c.tmux : "-") << " "
            << (c.sty ? c.sty : "-");
}

TEST(TerminalQuery, TheLookFollowsTheAnswersAndTheUsersWord) {
    // The flags are kitty, sixel and attributes, in that order.
    const terminal_answers both{true, true, true}, sixel{false, true, true}, none{};
    struct look_case {
        const char *cells;
        // A reference to one of the three constants above, which therefore have to outlive the
        // table.
        const terminal_answers &answers;
        bool cell_size_known;
        terminal_look look;
        bool complaint;
    };
    // Without a word, or with "auto", kitty goes before sixel and cells are the fallback. A named
    // format wins over the answers, in capitals too, but not over a missing cell size: that gives
    // cells and a complaint. An unknown word such as "pixels" does the same.
    const look_case cases[] = {
        {nullptr, both, true, LOOK_KITTY, false}, {"auto", sixel, true, LOOK_SIXEL, false},
        {nullptr, none, true, LOOK_CELLS, false}, {nullptr, both, false, LOOK_CELLS, false},
        {"sixel", both, true, LOOK_SIXEL, false}, {"KITTY", none, true, LOOK_KITTY, false},
        {"kitty", both, false, LOOK_CELLS, true}, {"braille", both, true, LOOK_CELLS, false},
        {"ascii", both, true, LOOK_CELLS, false}, {"pixels", both, true, LOOK_CELLS, true},
    };
    for (const look_case &c : cases) {
        // Starts as something other than null, so choose_terminal_look() has to clear it itself
        // when there is nothing to complain about; leaving it untouched would fail.
        const char *complaint = "unset";
        EXPECT_EQ(choose_terminal_look(c.cells, c.answers, c.cell_size_known, &complaint), c.look)
            << (c.cells ? c.cells : "unset");
        EXPECT_EQ(complaint != nullptr, c.complaint) << (c.cells ? c.cells : "unset");
    }
}

} // namespace
